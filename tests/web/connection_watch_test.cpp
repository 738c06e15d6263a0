#include "web/connection_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "core/file_descriptor.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connected socket pair: the watch holds one end, the test the other.
struct Client {
    FileDescriptor server_end;
    FileDescriptor client_end;
    std::string received;  // read so far, kept from one look to the next

    Client() {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        server_end = FileDescriptor(ends[0]);
        client_end = FileDescriptor(ends[1]);
    }

    // All the client has read once the connection has ended; nothing while
    // it is open. What arrives before the end is kept for a later look, since
    // the end may come a moment after it.
    std::optional<std::string> ended_with() {
        char buffer[256];
        for (;;) {
            pollfd entry{client_end.get(), POLLIN, 0};
            if (poll(&entry, 1, 0) != 1) return std::nullopt;
            ssize_t n = recv(client_end.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return received;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
};

std::string timeout_answer() { return "408"; }

// Makes the next connection wait strictly longer than the ones before.
void later() { std::this_thread::sleep_for(2ms); }

constexpr auto kNever = std::chrono::hours(1);

ConnectionWatch::Limits limits(size_t total, size_t per_address) {
    return {total, per_address, kNever, kNever, kNever};
}

// Watches `client` until its connection ends, at most `deadline` and a
// generous time after `since`, the moment before its deadline began. Fails the
// test when it ends early, which shows whenever a look comes before the
// deadline; a busy machine only makes the looks later. The time is taken once
// the end is seen, so a look held up between its clock and its poll cannot
// date an end in time too early.
std::optional<std::string> end_after(Client& client, Clock::time_point since,
                                     Clock::duration deadline) {
    const Clock::time_point give_up = since + deadline + 20s;
    for (;;) {
        const Clock::time_point look = Clock::now();
        std::optional<std::string> ended = client.ended_with();
        if (ended) {
            EXPECT_GE(Clock::now() - since, deadline) << "ended before its deadline";
            return ended;
        }
        if (look > give_up) {
            ADD_FAILURE() << "still open 20 s past its deadline";
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

TEST(ConnectionWatch, AnAddressOverItsLimitPushesOutItsOwnLongestWaiting) {
    ConnectionWatch watch(limits(10, 2), &timeout_answer);
    Client a1, b1, a2, a3;
    const auto id_a1 = watch.add(a1.server_end.get(), "A");
    later();
    watch.add(b1.server_end.get(), "B");
    later();
    watch.add(a2.server_end.get(), "A");
    later();
    ASSERT_TRUE(watch.make_room("A"));
    watch.add(a3.server_end.get(), "A");
    EXPECT_EQ(a1.ended_with(), "");
    EXPECT_EQ(b1.ended_with(), std::nullopt);
    EXPECT_EQ(a2.ended_with(), std::nullopt);
    // Its request, had it arrived meanwhile, never runs.
    EXPECT_FALSE(watch.start_answer(id_a1));
    EXPECT_EQ(watch.ended(id_a1), ConnectionWatch::Ended::pushed_out);
}

// Whoever waited longest since the start or the last answer goes, also while an
// answer to it is on its way; only a route that runs is never interrupted.
TEST(ConnectionWatch, TheTotalLimitPushesOutWhoWaitedLongestWhateverItDoesButARunningRoute) {
    ConnectionWatch watch(limits(4, 4), &timeout_answer);
    Client running, answered, answering, fresh;
    const auto id_running = watch.add(running.server_end.get(), "A");
    later();
    const auto id_answered = watch.add(answered.server_end.get(), "B");
    later();
    const auto id_answering = watch.add(answering.server_end.get(), "C");
    later();
    watch.add(fresh.server_end.get(), "D");
    later();
    ASSERT_TRUE(watch.start_answer(id_running));
    ASSERT_TRUE(watch.start_answer(id_answered));
    watch.answer_queued(id_answered);
    watch.answer_done(id_answered);  // waits again from now
    ASSERT_TRUE(watch.start_answer(id_answering));
    watch.answer_queued(id_answering);  // its client does not take it

    Client newcomers[3];
    ASSERT_TRUE(watch.make_room("E"));
    EXPECT_EQ(answering.ended_with(), "");
    EXPECT_EQ(watch.ended(id_answering), ConnectionWatch::Ended::pushed_out);
    watch.add(newcomers[0].server_end.get(), "E");
    ASSERT_TRUE(watch.make_room("E"));
    EXPECT_EQ(fresh.ended_with(), "");
    watch.add(newcomers[1].server_end.get(), "E");
    ASSERT_TRUE(watch.make_room("E"));
    EXPECT_EQ(answered.ended_with(), "");
    watch.add(newcomers[2].server_end.get(), "E");
    EXPECT_EQ(running.ended_with(), std::nullopt);
}

// Each state has its own deadline (the others here are an hour, so a state
// timed by the wrong one stays open). A request past it is refused with the
// time-out answer; an answer past it is cut off, since part of it may be out.
TEST(ConnectionWatch, EveryStateEndsAtItsOwnDeadline) {
    using Limits = ConnectionWatch::Limits;
    constexpr auto kDeadline = 500ms;
    struct Case {
        const char* name;
        Limits limits;
        std::function<void(ConnectionWatch&, ConnectionWatch::Id)> into_state;
        std::string ended_with;
    };
    const Case cases[] = {
        {"no request line after the start",
         {10, 10, kDeadline, kNever, kNever},
         [](ConnectionWatch&, ConnectionWatch::Id) {},
         "408"},
        {"no request line after an answer",
         {10, 10, kDeadline, kNever, kNever},
         [](ConnectionWatch& watch, ConnectionWatch::Id id) {
             watch.request_begun(id);
             ASSERT_TRUE(watch.start_answer(id));
             watch.answer_queued(id);
             watch.answer_done(id);
         },
         "408"},
        {"a request not complete",
         {10, 10, kNever, kDeadline, kNever},
         [](ConnectionWatch& watch, ConnectionWatch::Id id) { watch.request_begun(id); },
         "408"},
        {"an answer not taken",
         {10, 10, kNever, kNever, kDeadline},
         [](ConnectionWatch& watch, ConnectionWatch::Id id) {
             watch.request_begun(id);
             ASSERT_TRUE(watch.start_answer(id));
             watch.answer_queued(id);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionWatch watch(c.limits, &timeout_answer);
        Client client;
        const Clock::time_point since = Clock::now();
        const auto id = watch.add(client.server_end.get(), "A");
        c.into_state(watch, id);
        EXPECT_EQ(end_after(client, since, kDeadline), c.ended_with);
        EXPECT_EQ(watch.ended(id), ConnectionWatch::Ended::timed_out);
        EXPECT_FALSE(watch.start_answer(id));
    }
}

TEST(ConnectionWatch, ARunningRouteIsNeverCutOffAndItsAnswerSaysWhetherItWasInTime) {
    ConnectionWatch watch({10, 10, 300ms, 300ms, 300ms}, &timeout_answer);
    Client client;
    const auto id = watch.add(client.server_end.get(), "A");
    watch.request_begun(id);
    ASSERT_TRUE(watch.start_answer(id));
    // The route runs past the request's deadline and several sweeps.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(client.ended_with(), std::nullopt);
    EXPECT_FALSE(watch.answer_queued(id));
    EXPECT_EQ(client.ended_with(), std::nullopt) << "the answer must still go out";

    ConnectionWatch patient(limits(10, 10), &timeout_answer);
    const auto in_time = patient.add(client.server_end.get(), "A");
    patient.request_begun(in_time);
    ASSERT_TRUE(patient.start_answer(in_time));
    EXPECT_TRUE(patient.answer_queued(in_time));
}

// A request whose deadline passed is refused when it would claim its answer,
// whether or not the sweep has looked since.
TEST(ConnectionWatch, ARequestPastItsDeadlineNeverRuns) {
    ConnectionWatch watch({10, 10, kNever, 200ms, kNever}, &timeout_answer);
    Client client;
    const auto id = watch.add(client.server_end.get(), "A");
    watch.request_begun(id);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(watch.start_answer(id));
    EXPECT_EQ(client.ended_with(), "408");
}

TEST(ConnectionWatch, ANewcomerIsRefusedOnlyWhileEveryRouteRuns) {
    ConnectionWatch watch(limits(1, 1), &timeout_answer);
    Client only;
    const auto id = watch.add(only.server_end.get(), "A");
    ASSERT_TRUE(watch.start_answer(id));
    EXPECT_FALSE(watch.make_room("B"));
    EXPECT_FALSE(watch.make_room("A"));
    EXPECT_EQ(only.ended_with(), std::nullopt);
    watch.answer_queued(id);
    EXPECT_TRUE(watch.make_room("B"));
    EXPECT_EQ(only.ended_with(), "");
}

// The sweep once slept for good when the only connection it saw was being
// answered, so the next request on that connection had no deadline.
TEST(ConnectionWatch, TheNextRequestIsTimedAlsoWhenTheSweepFoundEveryoneBeingServed) {
    ConnectionWatch watch({10, 10, kNever, 300ms, kNever}, &timeout_answer);
    Client only;
    const auto id = watch.add(only.server_end.get(), "A");
    watch.request_begun(id);
    ASSERT_TRUE(watch.start_answer(id));
    std::this_thread::sleep_for(400ms);  // at least one sweep while the route runs
    watch.answer_queued(id);
    watch.answer_done(id);
    const Clock::time_point since = Clock::now();
    watch.request_begun(id);  // the next request drips in on the kept connection
    EXPECT_EQ(end_after(only, since, 300ms), "408");
}

}  // namespace
