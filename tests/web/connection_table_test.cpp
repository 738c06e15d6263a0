/*
 * Tests ConnectionTable's admission rules with socket pairs: the table holds one end, and a
 * connection it pushes out shows as end of file on the other. Limits are given as {total, per
 * address}. When a new connection would exceed one, a waiting connection goes: the longest waiting
 * one of that address, or the longest waiting overall. Serving connections are never chosen, and
 * admission fails when none can go. After stop, waiting connections end at once, served ones end
 * when they go back to waiting, newcomers are refused, and wait_until_empty returns once every
 * entry is removed.
 */
#include "web/connection_table.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "core/file_descriptor.h"

namespace {

// A connected socket pair: the table holds one end, the test watches the other.
struct Client {
    FileDescriptor server_end;
    FileDescriptor client_end;

    Client() {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        server_end = FileDescriptor(ends[0]);
        client_end = FileDescriptor(ends[1]);
    }

    // The table shut the server end down: the client reads the end at once.
    bool pushed_out() const {
        pollfd entry{client_end.get(), POLLIN, 0};
        // A zero time-out makes this a look only: no readable event yet means the connection is
        // still open.
        if (poll(&entry, 1, 0) != 1) return false;
        char byte;
        // recv returning 0 is an orderly end; a data byte would return 1 and not count as pushed
        // out.
        return recv(client_end.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }
};

// Two milliseconds apart, so each connection has waited strictly longer than the one after it.
void later() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

TEST(ConnectionTable, AnAddressOverItsLimitPushesOutItsOwnLongestWaiting) {
    // Total 10 and 2 per address: a3 is the third from A, so a1, the oldest of A, goes while the
    // older b1 of B stays, leaving three open.
    ConnectionTable table({10, 2});
    Client a1, a2, b1, a3;
    ASSERT_TRUE(table.admit(a1.server_end.get(), "A"));
    later();
    ASSERT_TRUE(table.admit(b1.server_end.get(), "B"));
    later();
    ASSERT_TRUE(table.admit(a2.server_end.get(), "A"));
    later();
    ASSERT_TRUE(table.admit(a3.server_end.get(), "A"));
    EXPECT_TRUE(a1.pushed_out());
    EXPECT_FALSE(b1.pushed_out());
    EXPECT_FALSE(a2.pushed_out());
    EXPECT_FALSE(a3.pushed_out());
    EXPECT_EQ(table.open_count(), 3u);
}

TEST(ConnectionTable, TheTotalLimitPushesOutWhoWaitedLongestSinceItsLastAnswer) {
    ConnectionTable table({3, 3});
    Client x, y, z, w;
    auto id_x = table.admit(x.server_end.get(), "A");
    later();
    ASSERT_TRUE(table.admit(y.server_end.get(), "B"));
    later();
    ASSERT_TRUE(table.admit(z.server_end.get(), "C"));
    later();
    // Serving and then waiting again restarts x's waiting time, so y becomes the longest waiting.
    table.set_serving(*id_x);
    table.set_waiting(*id_x);  // x was just answered: y has waited longest now
    later();
    // w is the fourth connection against a total of 3, so y goes.
    ASSERT_TRUE(table.admit(w.server_end.get(), "D"));
    EXPECT_FALSE(x.pushed_out());
    EXPECT_TRUE(y.pushed_out());
    EXPECT_FALSE(z.pushed_out());
}

TEST(ConnectionTable, ConnectionsBeingServedAreNeverPushedOut) {
    ConnectionTable table({2, 2});
    Client p, q, r;
    auto id_p = table.admit(p.server_end.get(), "A");
    auto id_q = table.admit(q.server_end.get(), "A");
    table.set_serving(*id_p);
    table.set_serving(*id_q);
    // Both entries are being served, so nothing can be pushed out and r is refused for the same
    // address and for a new one.
    EXPECT_FALSE(table.admit(r.server_end.get(), "A"));
    EXPECT_FALSE(table.admit(r.server_end.get(), "B"));
    EXPECT_FALSE(p.pushed_out());
    EXPECT_FALSE(q.pushed_out());
}

TEST(ConnectionTable, StopEndsWaitingConnectionsAndServedOnesAfterTheirAnswer) {
    ConnectionTable table({10, 10});
    Client waiting, served, late;
    auto id_waiting = table.admit(waiting.server_end.get(), "A");
    auto id_served = table.admit(served.server_end.get(), "A");
    table.set_serving(*id_served);
    table.stop();
    EXPECT_TRUE(table.stopping());
    EXPECT_TRUE(waiting.pushed_out());
    EXPECT_FALSE(served.pushed_out());
    EXPECT_FALSE(table.admit(late.server_end.get(), "B"));
    // Returning to waiting after stop ends the served connection at once.
    table.set_waiting(*id_served);
    EXPECT_TRUE(served.pushed_out());

    // The removals happen 2 ms later on another thread, so wait_until_empty has to block until the
    // last one.
    std::thread owner([&] {
        later();
        table.remove(*id_waiting);
        table.remove(*id_served);
    });
    table.wait_until_empty();
    owner.join();
    EXPECT_EQ(table.open_count(), 0u);
}

}  // namespace
