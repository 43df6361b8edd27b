// The display-connection watcher over a socket pair standing in for the display connection:
// the test writes what the display server would send and reads it as an event pump would.

#include "connection_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Readiness wait for the helper thread: true once the flag is up, false after 10 s.
bool FlagRaised() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ConnectionReadable()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

class ConnectionWatch : public ::testing::Test {
  protected:
    int server = -1;
    int client = -1;

    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        server = pair[0];
        client = pair[1];
        ASSERT_TRUE(StartConnectionWatch(client));
        ASSERT_TRUE(ConnectionWatched());
    }

    void TearDown() override {
        StopConnectionWatch();
        close(server);
        close(client);
    }

    void Send(int bytes) {
        char data[64] = {};
        ASSERT_EQ(write(server, data, bytes), bytes);
    }

    // What a pump does: takes the flag, reads up to `bytes`, rearms if it took a raised flag.
    bool Pump(int bytes) {
        const bool took = TakeConnectionReadable();
        char data[64];
        EXPECT_EQ(read(client, data, bytes), bytes);
        if (took) RearmConnectionWatch();
        return took;
    }
};

TEST_F(ConnectionWatch, RaisesTheFlagOnlyWhenDataArrives) {
    EXPECT_FALSE(ConnectionReadable()) << "nothing was sent";
    Send(8);
    ASSERT_TRUE(FlagRaised());
    EXPECT_TRUE(Pump(8));
    // Everything was read: the flag stays down until the next message.
    EXPECT_FALSE(ConnectionReadable());
    for (int message = 0; message < 100; ++message) {
        Send(4);
        ASSERT_TRUE(FlagRaised()) << "message " << message;
        EXPECT_TRUE(Pump(4));
        EXPECT_FALSE(ConnectionReadable()) << "message " << message;
    }
}

TEST_F(ConnectionWatch, DataThePumpLeftUnreadRaisesTheFlagAgain) {
    Send(16);
    ASSERT_TRUE(FlagRaised());
    EXPECT_TRUE(Pump(10));
    ASSERT_TRUE(FlagRaised()) << "6 bytes are still unread";
    EXPECT_TRUE(Pump(6));
    EXPECT_FALSE(ConnectionReadable());
}

TEST_F(ConnectionWatch, DataArrivingDuringAPumpIsNotLost) {
    Send(4);
    ASSERT_TRUE(FlagRaised());
    // The pump takes the flag, then more arrives before it reads.
    const bool took = TakeConnectionReadable();
    Send(4);
    char data[4];
    ASSERT_EQ(read(client, data, 4), 4);
    if (took) RearmConnectionWatch();
    ASSERT_TRUE(FlagRaised()) << "the second message is still unread";
    EXPECT_TRUE(Pump(4));
}

TEST_F(ConnectionWatch, AClosedConnectionRaisesTheFlag) {
    close(server);
    server = -1;
    EXPECT_TRUE(FlagRaised());
}

TEST_F(ConnectionWatch, StoppingEndsTheWatch) {
    StopConnectionWatch();
    EXPECT_FALSE(ConnectionWatched());
    RearmConnectionWatch(); // harmless without a helper
    // A new watch starts clean on another connection.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_TRUE(StartConnectionWatch(pair[1]));
    EXPECT_FALSE(ConnectionReadable());
    char byte = 0;
    ASSERT_EQ(write(pair[0], &byte, 1), 1);
    EXPECT_TRUE(FlagRaised());
    StopConnectionWatch();
    close(pair[0]);
    close(pair[1]);
}

} // namespace
