#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

// The open client connections of the settings server and the rules the HTTP
// library has no setting for.
//
// Deadlines: every state of a connection has one. Waiting for the request line
// (from the connection's start or its last answer), `unfinished_time`; the
// request from its request line to its last byte, `request_time`; an answer
// from being queued until the client has taken its last byte, `answer_time`.
// (The library's own time-out counts only silence, which a client sending or
// taking a byte now and then never gives it.) A request past its deadline gets
// `timeout_answer`; an answer past its deadline is cut off. Only a route that
// runs has none: its answer goes out, and when the request's deadline passed
// meanwhile the connection closes after it.
//
// Limits: when a new connection would pass one, the connection that has waited
// longest since its last answer (or its start) makes room, whatever it is doing
// except running a route (the library would refuse the newcomer instead, so
// idle, slow or half-open connections could keep everyone else out).
//
// A connection ended either way has its socket shut down; the library then
// closes it, and a request on it never reaches its route.
class ConnectionWatch {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    struct Limits {
        size_t total;        // open connections in all
        size_t per_address;  // open connections from one client address
        Clock::duration unfinished_time;
        Clock::duration request_time;
        Clock::duration answer_time;
    };

    // How a connection was ended by the watch.
    enum class Ended { no, timed_out, pushed_out };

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

    // Claims the connection for the answer to its request, before the route
    // runs. False when the connection was ended or its deadline has passed
    // (the client then gets `timeout_answer`): the request must not run.
    bool start_answer(Id id);

    // The answer is queued; the client must take it within `answer_time`.
    // False when the request's deadline passed while its route ran: the
    // connection must close after this answer.
    bool answer_queued(Id id);

    // The answer has gone out (or failed): the connection waits again.
    void answer_done(Id id);

    // Whether, and how, the watch ended the connection.
    Ended ended(Id id) const;

    // The library closes the connection; its socket must not be touched after.
    void remove(Id id);

  private:
    enum class Phase { waiting, request, running, answering };

    struct Entry {
        int fd;
        std::string address;
        Phase phase = Phase::waiting;
        Ended ended = Ended::no;
        Clock::time_point waiting_since;  // the start, or the end of the last answer
        Clock::time_point due;            // the deadline of the phase
    };

    static bool overdue(const Entry& entry, Clock::time_point now);
    bool push_out_longest_waiting(const std::string* address);
    void end(Entry& entry, Ended how);
    void time_out(Entry& entry);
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
