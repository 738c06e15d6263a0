/*
 * Keeps the server's open client connections in one list under one mutex and admits newcomers
 * against a total and a per-address limit by shutting down the socket of the longest-waiting
 * connection. An owner thread calls admit, then moves between set_serving and set_waiting, and
 * calls remove before it closes its socket. stop together with wait_until_empty ends the server. A
 * pushed-out entry stays in the list until its owner removes it, but it no longer counts against
 * any limit.
 */
#include "web/connection_table.h"

#include <sys/socket.h>

#include <algorithm>

ConnectionTable::ConnectionTable(Limits limits) : limits_(limits) {}

std::optional<ConnectionTable::Id> ConnectionTable::admit(int fd, const std::string& address) {
    std::lock_guard lock(mutex_);
    if (stopping_) return std::nullopt;
    size_t from_address = 0;
    size_t total = 0;
    // Pushed-out entries are skipped, so a socket that was shut down but not yet removed does not
    // count again. Example: per_address 2, total 10, two live entries from this address and five
    // in all: one of the two is pushed out, total becomes 4, and the newcomer is admitted.
    for (const Entry& entry : entries_) {
        if (entry.pushed_out) continue;
        ++total;
        if (entry.address == address) ++from_address;
    }
    if (from_address >= limits_.per_address) {
        if (!push_out_longest_waiting(&address)) return std::nullopt;
        // The pushed-out entry was counted in total, so the per-address push also frees a place in
        // the overall count.
        --total;
    }
    if (total >= limits_.total && !push_out_longest_waiting(nullptr)) return std::nullopt;
    // The newcomer starts out waiting, so it can itself be pushed out by a later newcomer.
    entries_.push_back(Entry{next_id_++, fd, address, false, false, Clock::now()});
    return entries_.back().id;
}

// The caller holds the mutex; the result is nullptr for an id that was already removed.
ConnectionTable::Entry* ConnectionTable::find(Id id) {
    for (Entry& entry : entries_) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

bool ConnectionTable::push_out_longest_waiting(const std::string* address) {
    Entry* longest = nullptr;
    for (Entry& entry : entries_) {
        // The strict less-than keeps the entry found first when two times are equal, which is the
        // one admitted earlier.
        if (entry.pushed_out || entry.serving) continue;
        if (address != nullptr && entry.address != *address) continue;
        if (longest == nullptr || entry.waiting_since < longest->waiting_since) longest = &entry;
    }
    if (longest == nullptr) return false;
    // The owner still holds the descriptor open (it removes the entry before
    // closing), so this cannot hit a socket that was closed and reused.
    ::shutdown(longest->fd, SHUT_RDWR);
    longest->pushed_out = true;
    return true;
}

void ConnectionTable::set_waiting(Id id) {
    std::lock_guard lock(mutex_);
    if (Entry* entry = find(id)) {
        entry->serving = false;
        // Restarting the clock means a connection that has just been answered counts as freshly
        // waiting.
        entry->waiting_since = Clock::now();
        // A connection that was being served when stop ran is shut down here, as soon as it begins
        // to wait again.
        if (stopping_ && !entry->pushed_out) {
            ::shutdown(entry->fd, SHUT_RDWR);
            entry->pushed_out = true;
        }
    }
}

void ConnectionTable::set_serving(Id id) {
    std::lock_guard lock(mutex_);
    if (Entry* entry = find(id)) entry->serving = true;
}

void ConnectionTable::remove(Id id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
    // Wakes wait_until_empty; removing an unknown id erases nothing.
    if (entries_.empty()) emptied_.notify_all();
}

void ConnectionTable::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Entry& entry : entries_) {
        if (entry.serving || entry.pushed_out) continue;
        ::shutdown(entry.fd, SHUT_RDWR);
        entry.pushed_out = true;
    }
}

bool ConnectionTable::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ConnectionTable::wait_until_empty() {
    std::unique_lock lock(mutex_);
    // The predicate returns at once when the list is already empty and ignores spurious wakeups.
    emptied_.wait(lock, [this] { return entries_.empty(); });
}

size_t ConnectionTable::open_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                             [](const Entry& entry) { return !entry.pushed_out; }));
}
