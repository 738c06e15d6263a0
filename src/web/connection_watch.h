#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

// The open client connections of the settings server and the two rules the
// HTTP library has no setting for. Limits: when a new connection would pass
// one, the connection that has waited longest makes room (the library would
// refuse the newcomer instead, so idle or half-open connections could keep
// everyone else out); a connection being answered is never pushed out.
// Deadlines: a request must be complete within `request_time` of its request
// line, or within `unfinished_time` of the moment its connection began to wait
// when not even the request line arrives (the library's own time-out counts
// only silence, which a client sending a byte now and then never gives it).
// A request past its deadline gets `timeout_answer` and its socket is shut
// down; a pushed-out connection's socket is shut down. Either way the library
// then closes it, and the request never reaches its route.
class ConnectionWatch {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    struct Limits {
        size_t total;        // open connections in all
        size_t per_address;  // open connections from one client address
        Clock::duration request_time;
        Clock::duration unfinished_time;
    };

    ConnectionWatch(Limits limits, std::string (*timeout_answer)());
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // Before a new connection from `address` is taken: pushes out the
    // longest-waiting connection of that address, or of all, where a limit is
    // reached. False when nothing can make room: the newcomer is refused.
    bool make_room(const std::string& address);

    // The new connection on socket `fd`; it waits from now on.
    Id add(int fd, std::string address);

    // The request line of the connection's next request has arrived.
    void request_begun(Id id);

    // The request is complete and is about to run. False when its connection
    // was pushed out or timed out meanwhile: the request must not run.
    bool start_answer(Id id);

    // The answer has gone out (or failed): the connection waits again.
    void answer_done(Id id);

    // The library closes the connection; its socket must not be touched after.
    void remove(Id id);

  private:
    struct Entry {
        int fd;
        std::string address;
        bool serving = false;
        bool ended = false;  // pushed out or timed out
        Clock::time_point waiting_since;
        std::optional<Clock::time_point> request_since;
    };

    Clock::time_point deadline(const Entry& entry) const;
    bool push_out_longest_waiting(const std::string* address);
    void end(Entry& entry);
    void sweep();

    const Limits limits_;
    std::string (*const timeout_answer_)();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<Id, Entry> entries_;
    Id next_id_ = 1;
    bool sweeping_ = false;  // the sweep has connections to watch
    bool stopping_ = false;
    std::thread sweeper_;
};
