#include "web/connection_watch.h"

#include <sys/socket.h>

namespace {

// How late a deadline may be noticed. Looking again this often while
// connections are open costs less than waking the sweep for every request.
constexpr std::chrono::milliseconds kSweepPeriod{250};

}  // namespace

ConnectionWatch::ConnectionWatch(Limits limits, std::string (*timeout_answer)())
    : limits_(limits), timeout_answer_(timeout_answer), sweeper_([this] { sweep(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    sweeper_.join();
}

ConnectionWatch::Clock::time_point ConnectionWatch::deadline(const Entry& entry) const {
    if (entry.request_since) return *entry.request_since + limits_.request_time;
    return entry.waiting_since + limits_.unfinished_time;
}

void ConnectionWatch::end(Entry& entry) {
    // The library still holds the descriptor open (it reports the close before
    // closing), so this cannot hit a socket that was closed and reused.
    ::shutdown(entry.fd, SHUT_RDWR);
    entry.ended = true;
}

bool ConnectionWatch::push_out_longest_waiting(const std::string* address) {
    Entry* longest = nullptr;
    for (auto& [id, entry] : entries_) {
        if (entry.ended || entry.serving) continue;
        if (address != nullptr && entry.address != *address) continue;
        if (longest == nullptr || entry.waiting_since < longest->waiting_since) longest = &entry;
    }
    if (longest == nullptr) return false;
    end(*longest);
    return true;
}

bool ConnectionWatch::make_room(const std::string& address) {
    std::lock_guard lock(mutex_);
    size_t from_address = 0;
    size_t total = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.ended) continue;
        ++total;
        if (entry.address == address) ++from_address;
    }
    if (from_address >= limits_.per_address) {
        if (!push_out_longest_waiting(&address)) return false;
        --total;
    }
    return total < limits_.total || push_out_longest_waiting(nullptr);
}

ConnectionWatch::Id ConnectionWatch::add(int fd, std::string address) {
    std::lock_guard lock(mutex_);
    const Id id = next_id_++;
    Entry& entry = entries_[id];
    entry.fd = fd;
    entry.address = std::move(address);
    entry.waiting_since = Clock::now();
    // Only a sweep with nothing to watch sleeps without end; a watching one
    // looks again within kSweepPeriod, so requests need not wake it.
    if (!sweeping_) wake_.notify_one();
    return id;
}

void ConnectionWatch::request_begun(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return;
    found->second.request_since = Clock::now();
}

bool ConnectionWatch::start_answer(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || found->second.ended) return false;
    found->second.serving = true;
    return true;
}

void ConnectionWatch::answer_done(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    entry.serving = false;
    entry.request_since.reset();
    entry.waiting_since = Clock::now();
}

void ConnectionWatch::remove(Id id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

void ConnectionWatch::sweep() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        sweeping_ = false;
        for (auto& [id, entry] : entries_) {
            if (entry.ended) continue;
            // One being answered now waits for its next request soon after.
            sweeping_ = true;
            if (entry.serving || deadline(entry) > now) continue;
            // Nothing of an answer has been written to this connection yet (its
            // route has not started), so the refusal is all the client gets.
            const std::string answer = timeout_answer_();
            ::send(entry.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            end(entry);
        }
        if (sweeping_) {
            wake_.wait_until(lock, now + kSweepPeriod);
        } else {
            wake_.wait(lock);
        }
    }
}
