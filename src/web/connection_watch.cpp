#include "web/connection_watch.h"

#include <sys/socket.h>

namespace {

// How late a deadline may be noticed by the sweep. Looking again this often
// while connections are open costs less than waking the sweep for every
// request; a request is checked against its deadline exactly when it claims
// its answer.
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

bool ConnectionWatch::overdue(const Entry& entry, Clock::time_point now) {
    // While the route runs, `due` still holds the request's deadline: it
    // decides only whether the connection stays after the answer.
    return entry.phase != Phase::running && entry.due <= now;
}

void ConnectionWatch::end(Entry& entry, Ended how) {
    // The library still holds the descriptor open (it reports the close before
    // closing), so this cannot hit a socket that was closed and reused.
    ::shutdown(entry.fd, SHUT_RDWR);
    entry.ended = how;
}

void ConnectionWatch::time_out(Entry& entry) {
    // Nothing of an answer has been written to a connection that waits or
    // reads a request, so the refusal is all its client gets. An answer cut
    // off has begun already: nothing can follow it.
    if (entry.phase != Phase::answering) {
        const std::string answer = timeout_answer_();
        ::send(entry.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    end(entry, Ended::timed_out);
}

bool ConnectionWatch::push_out_longest_waiting(const std::string* address) {
    Entry* longest = nullptr;
    for (auto& [id, entry] : entries_) {
        if (entry.ended != Ended::no || entry.phase == Phase::running) continue;
        if (address != nullptr && entry.address != *address) continue;
        if (longest == nullptr || entry.waiting_since < longest->waiting_since) longest = &entry;
    }
    if (longest == nullptr) return false;
    end(*longest, Ended::pushed_out);
    return true;
}

bool ConnectionWatch::make_room(const std::string& address) {
    std::lock_guard lock(mutex_);
    size_t from_address = 0;
    size_t total = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.ended != Ended::no) continue;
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
    entry.due = entry.waiting_since + limits_.unfinished_time;
    // Only a sweep with nothing to watch sleeps without end; a watching one
    // looks again within kSweepPeriod, so requests need not wake it.
    if (!sweeping_) wake_.notify_one();
    return id;
}

void ConnectionWatch::request_begun(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return;
    found->second.phase = Phase::request;
    found->second.due = Clock::now() + limits_.request_time;
}

bool ConnectionWatch::start_answer(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return false;
    Entry& entry = found->second;
    if (entry.ended != Ended::no) return false;
    // A deadline the sweep has not looked at yet counts all the same: a
    // request past it never runs.
    if (overdue(entry, Clock::now())) {
        time_out(entry);
        return false;
    }
    entry.phase = Phase::running;
    return true;
}

bool ConnectionWatch::answer_queued(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return false;
    Entry& entry = found->second;
    const Clock::time_point now = Clock::now();
    const bool in_time = entry.due > now;
    entry.phase = Phase::answering;
    entry.due = now + limits_.answer_time;
    return in_time;
}

void ConnectionWatch::answer_done(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    entry.phase = Phase::waiting;
    entry.waiting_since = Clock::now();
    entry.due = entry.waiting_since + limits_.unfinished_time;
}

ConnectionWatch::Ended ConnectionWatch::ended(Id id) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    return found == entries_.end() ? Ended::no : found->second.ended;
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
            if (entry.ended != Ended::no) continue;
            // A route that runs now has a next state with a deadline soon after.
            sweeping_ = true;
            if (overdue(entry, now)) time_out(entry);
        }
        if (sweeping_) {
            wake_.wait_until(lock, now + kSweepPeriod);
        } else {
            wake_.wait(lock);
        }
    }
}
