#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The open client connections of the web server. Each one is either waiting
// (for its next request, or for the rest of one) or being served (its route
// runs or its answer is being sent). When a new connection would pass a limit,
// the connection that has waited longest makes room: its socket is shut down,
// which ends its thread. So idle, slow or half-open connections cannot keep
// anyone else out; only connections being served are never pushed out.
class ConnectionTable {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    struct Limits {
        size_t total;        // open connections in all
        size_t per_address;  // open connections from one client address
    };

    explicit ConnectionTable(Limits limits);

    // Takes a new connection on socket `fd` from `address`, pushing out the
    // longest-waiting connection of that address, or of all, where a limit is
    // reached. Nothing when no waiting connection can make room or the server
    // is stopping: the caller then closes the socket.
    std::optional<Id> admit(int fd, const std::string& address);

    // The connection waits from now on, or is being served.
    void set_waiting(Id id);
    void set_serving(Id id);

    // Forgets the connection; its owner closes the socket afterwards.
    void remove(Id id);

    // Refuses new connections and shuts down every waiting one; connections
    // being served end after their answer.
    void stop();
    bool stopping() const;

    // Blocks until every connection has been removed.
    void wait_until_empty();

    // Connections that are not pushed out yet.
    size_t open_count() const;

  private:
    struct Entry {
        Id id;
        int fd;
        std::string address;
        bool serving = false;
        bool pushed_out = false;
        Clock::time_point waiting_since;
    };

    Entry* find(Id id);
    // Shuts down the longest-waiting connection (of `address` when given);
    // false when there is none.
    bool push_out_longest_waiting(const std::string* address);

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable emptied_;
    std::vector<Entry> entries_;
    Id next_id_ = 1;
    bool stopping_ = false;
};
