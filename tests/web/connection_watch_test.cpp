#include "web/connection_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "core/file_descriptor.h"

namespace {

using namespace std::chrono_literals;

// A connected socket pair: the watch holds one end, the test the other.
struct Client {
    FileDescriptor server_end;
    FileDescriptor client_end;

    Client() {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        server_end = FileDescriptor(ends[0]);
        client_end = FileDescriptor(ends[1]);
    }

    // What the client reads before the end of the connection; nothing while
    // the connection is open.
    std::optional<std::string> ended_with() const {
        std::string got;
        char buffer[256];
        for (;;) {
            pollfd entry{client_end.get(), POLLIN, 0};
            if (poll(&entry, 1, 0) != 1) return std::nullopt;
            ssize_t n = recv(client_end.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return got;
            got.append(buffer, static_cast<size_t>(n));
        }
    }
};

std::string timeout_answer() { return "408"; }

void later() { std::this_thread::sleep_for(2ms); }

ConnectionWatch::Limits limits(size_t total, size_t per_address) {
    return {total, per_address, 10s, 10s};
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
}

TEST(ConnectionWatch, TheTotalLimitPushesOutWhoWaitedLongestSinceItsLastAnswerNeverOneServed) {
    ConnectionWatch watch(limits(3, 3), &timeout_answer);
    Client x, y, z;
    const auto id_x = watch.add(x.server_end.get(), "A");
    later();
    const auto id_y = watch.add(y.server_end.get(), "B");
    later();
    watch.add(z.server_end.get(), "C");
    // x was answered last and waits again from now; y is being served.
    ASSERT_TRUE(watch.start_answer(id_x));
    watch.answer_done(id_x);
    ASSERT_TRUE(watch.start_answer(id_y));
    ASSERT_TRUE(watch.make_room("D"));
    EXPECT_EQ(z.ended_with(), "");
    EXPECT_EQ(x.ended_with(), std::nullopt);
    EXPECT_EQ(y.ended_with(), std::nullopt);
}

TEST(ConnectionWatch, ANewcomerIsRefusedWhenEveryoneIsBeingServed) {
    ConnectionWatch watch(limits(1, 1), &timeout_answer);
    Client only;
    ASSERT_TRUE(watch.start_answer(watch.add(only.server_end.get(), "A")));
    EXPECT_FALSE(watch.make_room("B"));
    EXPECT_FALSE(watch.make_room("A"));
    EXPECT_EQ(only.ended_with(), std::nullopt);
}

TEST(ConnectionWatch, RequestsPastTheirDeadlineAreRefusedAndEnded) {
    ConnectionWatch watch({10, 10, 300ms, 600ms}, &timeout_answer);
    Client begun, served, silent;
    const auto id_begun = watch.add(begun.server_end.get(), "A");
    const auto id_served = watch.add(served.server_end.get(), "A");
    watch.add(silent.server_end.get(), "A");
    watch.request_begun(id_begun);
    watch.request_begun(id_served);
    ASSERT_TRUE(watch.start_answer(id_served));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(begun.ended_with(), std::nullopt);
    std::this_thread::sleep_for(450ms);  // past 300 ms and a sweep
    EXPECT_EQ(begun.ended_with(), "408");
    EXPECT_FALSE(watch.start_answer(id_begun));
    EXPECT_EQ(silent.ended_with(), std::nullopt);
    std::this_thread::sleep_for(400ms);  // past 600 ms and a sweep
    EXPECT_EQ(silent.ended_with(), "408");
    // A request being answered is the library's to time out.
    EXPECT_EQ(served.ended_with(), std::nullopt);
}

TEST(ConnectionWatch, TheNextRequestIsTimedAlsoWhenTheSweepFoundEveryoneBeingServed) {
    ConnectionWatch watch({10, 10, 300ms, 600ms}, &timeout_answer);
    Client only;
    const auto id = watch.add(only.server_end.get(), "A");
    watch.request_begun(id);
    ASSERT_TRUE(watch.start_answer(id));
    std::this_thread::sleep_for(400ms);  // a sweep while the only connection is served
    watch.answer_done(id);
    watch.request_begun(id);  // the next request drips in on the kept connection
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(only.ended_with(), "408");
}

}  // namespace
