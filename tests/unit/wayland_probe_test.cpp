// The display probe against a compositor played by the test over a socket pair: it answers
// the registry with a chosen list of globals in the Wayland wire format (each wl_output
// bound tells its scale), or hangs up.

#include "wayland_probe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// One wire message in either direction, with the payload kept as raw 32-bit words. Strings stay
// packed in those words, so a reader has to know the layout of the request it is looking at.
struct Message {
    uint32_t object = 0;
    uint16_t opcode = 0;
    std::vector<uint32_t> args;
};

// Blocks until a whole message is in. Returns false on end of file, an error or a cut-off message,
// which is how the compositor loop learns that the client has disconnected.
bool ReadMessage(int fd, Message &message) {
    uint32_t header[2];
    // A stream socket keeps no message boundaries, so MSG_WAITALL is needed to avoid taking part
    // of a header or payload for the whole.
    if (recv(fd, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header))
        return false;
    message.object = header[0];
    message.opcode = header[1] & 0xffff;
    // The upper half of the second word is the size in bytes with the 8-byte header included: a
    // size of 12 leaves one argument word. The size must be at least 8, or the subtraction wraps.
    message.args.assign(((header[1] >> 16) - sizeof header) / 4, 0);
    const auto size = static_cast<ssize_t>(message.args.size() * 4);
    // A message without arguments ends at its header; waiting for more would swallow the start of
    // the next one.
    return size == 0 || recv(fd, message.args.data(), size, MSG_WAITALL) == size;
}

void Send(int fd, uint32_t object, uint16_t opcode, const std::vector<uint32_t> &args) {
    // The size counts the header too, so an event with no arguments and opcode 2 gets 8 << 16 | 2
    // as its second word.
    std::vector<uint32_t> words{object,
                                static_cast<uint32_t>((8 + args.size() * 4) << 16) | opcode};
    words.insert(words.end(), args.begin(), args.end());
    // The client may have hung up after what it waited for: no SIGPIPE then.
    send(fd, words.data(), words.size() * 4, MSG_NOSIGNAL);
}

// wl_registry.global(name, interface, version) for each interface, in order.
void Announce(int fd, uint32_t registry, const std::vector<std::string> &interfaces) {
    // Names are 1-based positions in the list; the bind branch of Compositor relies on this to
    // find the interface again with name - 1.
    uint32_t name = 1;
    for (const std::string &interface : interfaces) {
        // Wire strings count their terminating NUL and are padded with zeros to a whole word:
        // "wl_output" has length 10 and takes three words.
        const uint32_t length = static_cast<uint32_t>(interface.size() + 1);
        std::vector<uint32_t> args{name++, length};
        std::vector<uint32_t> text((length + 3) / 4, 0);
        std::memcpy(text.data(), interface.c_str(), length);
        args.insert(args.end(), text.begin(), text.end());
        args.push_back(3); // version
        Send(fd, registry, 0, args);
    }
}

// Plays the compositor: answers get_registry with `interfaces`, a bind of the n-th wl_output
// with scales[n] (1 beyond them), and a sync with done; or with `hangUp` closes the
// connection on the first request instead.
void Compositor(int fd, std::vector<std::string> interfaces, bool hangUp, std::vector<int> scales) {
    Message message;
    uint32_t registry = 0;
    while (ReadMessage(fd, message)) {
        if (hangUp) break;
        // The registry's id is chosen by the client, so it is known only once get_registry has
        // been seen; 0 means not yet.
        if (registry != 0 && message.object == registry && message.opcode == 0) { // bind
            const uint32_t name = message.args[0];
            // Binds of other globals get no events. The range check comes first because it guards
            // the index into the list.
            if (name < 1 || name > interfaces.size() || interfaces[name - 1] != "wl_output")
                continue;
            // With wl_output, wl_seat, wl_output announced, a bind of name 3 finds one output
            // before it, so index is 1 and scales[1] is sent.
            int index = 0; // among the outputs
            for (uint32_t n = 1; n < name; ++n)
                index += interfaces[n - 1] == "wl_output" ? 1 : 0;
            const int scale = index < static_cast<int>(scales.size()) ? scales[index] : 1;
            // The new object's id is the last word of a bind, after the name, the interface string
            // and the version, so back() finds it whatever the string's length.
            Send(fd, message.args.back(), 3, {static_cast<uint32_t>(scale)}); // wl_output.scale
            Send(fd, message.args.back(), 2, {});                             // wl_output.done
            continue;
        }
        if (message.object != 1 || message.args.empty()) continue; // only wl_display's
        if (message.opcode == 1) {                                 // get_registry
            registry = message.args[0];
            Announce(fd, registry, interfaces);
        } else if (message.opcode == 0) {      // sync
            // Requests are answered strictly in order, so by the time this reaches the client, the
            // globals and scales asked for before the sync have already been sent.
            Send(fd, message.args[0], 0, {1}); // wl_callback.done
            Send(fd, 1, 1, {message.args[0]}); // wl_display.delete_id
        }
    }
    // The thread owns its end of the pair; closing it is what the client sees as the hang-up.
    close(fd);
}

struct Case {
    const char *what;
    std::vector<std::string> globals;
    bool hangUp;
    WaylandSeat expected;
};

// The near-miss names catch a comparison by prefix, suffix or substring. The hang-up case lists a
// seat that is never announced, so it must come out as Unreachable and not Missing.
TEST(WaylandSeatProbe, TellsSeatNoSeatAndNoAnswerApart) {
    const Case cases[] = {
        {"a desktop with a seat",
         {"wl_compositor", "wl_shm", "wl_seat", "xdg_wm_base"},
         false,
         WaylandSeat::Offered},
        {"the seat announced last",
         {"wl_compositor", "xdg_wm_base", "wl_output", "wl_seat"},
         false,
         WaylandSeat::Offered},
        {"a headless compositor without one",
         {"wl_compositor", "wl_shm", "xdg_wm_base", "wl_output"},
         false,
         WaylandSeat::Missing},
        {"names that only begin or end like it",
         {"wl_seatx", "zwp_wl_seat", "wl_sea"},
         false,
         WaylandSeat::Missing},
        {"no globals at all", {}, false, WaylandSeat::Missing},
        {"hung up before answering", {"wl_seat"}, true, WaylandSeat::Unreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::thread compositor(Compositor, pair[0], c.globals, c.hangUp, std::vector<int>{});
        // The display takes over pair[1], so the test never closes it itself.
        wl_display *display = wl_display_connect_to_fd(pair[1]);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(ProbeDisplay(display).seat, c.expected);
        // Disconnecting must come before the join: it closes the client's end, which ends the
        // blocking read in Compositor. The other way round, join would wait forever.
        wl_display_disconnect(display);
        compositor.join();
    }
}

// Guards callers that go on using the display they passed in: the probe must neither disconnect it
// nor leave it in an error state.
TEST(WaylandSeatProbe, LeavesTheConnectionUsable) {
    // After the probe the same connection still makes round trips (its own registry gone).
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::thread compositor(Compositor, pair[0], std::vector<std::string>{"wl_seat"}, false,
                           std::vector<int>{});
    wl_display *display = wl_display_connect_to_fd(pair[1]);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(ProbeDisplay(display).seat, WaylandSeat::Offered);
    // A round trip sends a sync and waits for its done event; it returns the number of events
    // dispatched, or -1 on failure.
    EXPECT_GE(wl_display_roundtrip(display), 0);
    EXPECT_EQ(wl_display_get_error(display), 0);
    wl_display_disconnect(display);
    compositor.join();
}

TEST(WaylandDisplayProbe, TellsTheLargestScale) {
    // Scales are listed by position among the outputs alone, not among all globals.
    struct ScaleCase {
        const char *what;
        std::vector<std::string> globals;
        std::vector<int> scales;
        bool hangUp;
        int expected;
    };
    // The larger scale comes last in one case and first in another, so keeping just the first or
    // the last output's scale would fail. With no output the answer is 1, while 0 is kept for a
    // connection that gave none.
    const ScaleCase cases[] = {
        {"one unscaled output", {"wl_compositor", "wl_output", "wl_seat"}, {1}, false, 1},
        {"one output at scale 2", {"wl_output", "wl_seat"}, {2}, false, 2},
        {"the scaled one of two", {"wl_output", "wl_seat", "wl_output"}, {1, 2}, false, 2},
        {"the larger of two scales", {"wl_output", "wl_output"}, {3, 2}, false, 3},
        {"no output at all", {"wl_compositor", "wl_seat"}, {}, false, 1},
        {"hung up before answering", {"wl_output"}, {2}, true, 0},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(c.what);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::thread compositor(Compositor, pair[0], c.globals, c.hangUp, c.scales);
        wl_display *display = wl_display_connect_to_fd(pair[1]);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(ProbeDisplay(display).largestScale, c.expected);
        // After a hang-up the connection is dead and a round trip could only fail.
        if (!c.hangUp) {
            EXPECT_GE(wl_display_roundtrip(display), 0) << "the connection broke";
        }
        wl_display_disconnect(display);
        compositor.join();
    }
}

TEST(WaylandDisplayProbe, TellsWhetherScalesComeIn120ths) {
    // One name runs past the real interface and one stops short of it, so only an exact match
    // passes. A hang-up also gives false, so this field alone doesn't tell a missing global from a
    // missing answer.
    const struct {
        const char *what;
        std::vector<std::string> globals;
        bool hangUp;
        bool expected;
    } cases[] = {
        {"a compositor with fractional scales",
         {"wl_output", "wp_viewporter", "wp_fractional_scale_manager_v1", "wl_seat"},
         false,
         true},
        {"whole scales only", {"wl_output", "wp_viewporter", "wl_seat"}, false, false},
        {"names that only begin like it",
         {"wp_fractional_scale_manager_v10", "wp_fractional"},
         false,
         false},
        {"hung up before answering", {"wp_fractional_scale_manager_v1"}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::thread compositor(Compositor, pair[0], c.globals, c.hangUp, std::vector<int>{1});
        wl_display *display = wl_display_connect_to_fd(pair[1]);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(ProbeDisplay(display).fractionalScales, c.expected);
        wl_display_disconnect(display);
        compositor.join();
    }
}

} // namespace
