#include "input.h"

#include <SDL_events.h>

#include <gtest/gtest.h>

namespace {

SDL_Event KeyDown(SDL_Keycode key, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event KeyUp(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYUP;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event WindowEvent(Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
}

SDL_Event Resized(Uint8 what, int width, int height) {
    SDL_Event event = WindowEvent(what);
    event.window.data1 = width;
    event.window.data2 = height;
    return event;
}

SDL_Event Motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

class KeyHits : public ::testing::Test {
  protected:
    void SetUp() override { ResetKeyHits(); }
};

TEST_F(KeyHits, CountsPressesSinceTheLastQueryThenResets) {
    for (int press = 0; press < 3; ++press) {
        HandleInputEvent(KeyDown(SDLK_ESCAPE));
        HandleInputEvent(KeyUp(SDLK_ESCAPE));
    }
    EXPECT_EQ(TakeKeyHits(27), 3);
    EXPECT_EQ(TakeKeyHits(27), 0);
    HandleInputEvent(KeyDown(SDLK_ESCAPE));
    EXPECT_EQ(TakeKeyHits(27), 1);
}

TEST_F(KeyHits, AutoRepeatAndReleasesAddNothing) {
    HandleInputEvent(KeyDown(SDLK_ESCAPE));
    for (int repeat = 0; repeat < 10; ++repeat)
        HandleInputEvent(KeyDown(SDLK_ESCAPE, true));
    HandleInputEvent(KeyUp(SDLK_ESCAPE));
    EXPECT_EQ(TakeKeyHits(27), 1);
}

TEST_F(KeyHits, KeysAreCountedApartAndWithoutCap) {
    for (int press = 0; press < 1000; ++press)
        HandleInputEvent(KeyDown(SDLK_a));
    HandleInputEvent(KeyDown(SDLK_ESCAPE));
    EXPECT_EQ(TakeKeyHits(27), 1);
    EXPECT_EQ(TakeKeyHits('A'), 1000);
    EXPECT_EQ(TakeKeyHits('B'), 0);
    EXPECT_EQ(TakeKeyHits(-1), 0);
    EXPECT_EQ(TakeKeyHits(4096), 0);
}

TEST_F(KeyHits, ActivationChangesClearEveryCount) {
    for (Uint8 change : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
        HandleInputEvent(KeyDown(SDLK_ESCAPE));
        HandleInputEvent(KeyDown(SDLK_SPACE));
        HandleInputEvent(WindowEvent(change));
        EXPECT_EQ(TakeKeyHits(27), 0) << int(change);
        EXPECT_EQ(TakeKeyHits(32), 0) << int(change);
    }
    // Presses after the change count again.
    HandleInputEvent(KeyDown(SDLK_ESCAPE));
    EXPECT_EQ(TakeKeyHits(27), 1);
}

TEST(VirtualKeys, MapsSdlKeysToWindowsCodes) {
    const struct {
        SDL_Keycode sdl;
        int code;
    } cases[] = {{SDLK_ESCAPE, 27}, {SDLK_a, 'A'},    {SDLK_z, 'Z'},     {SDLK_0, '0'},
                 {SDLK_9, '9'},     {SDLK_SPACE, 32}, {SDLK_RETURN, 13}, {SDLK_F1, 112},
                 {SDLK_F12, 123},   {SDLK_LEFT, 37},  {SDLK_DOWN, 40},   {SDLK_UNKNOWN, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeyFromSdl(c.sdl), c.code) << c.sdl;
}

TEST(Pointer, FollowsMotionIncludingOutsideTheWindow) {
    const struct {
        int x, y;
    } moves[] = {{512, 250}, {0, 0}, {1023, 499}, {-300, 900}, {2000, -40}};
    for (const auto &m : moves) {
        HandleInputEvent(Motion(m.x, m.y));
        EXPECT_EQ(PointerX(), m.x);
        EXPECT_EQ(PointerY(), m.y);
    }
    // Leaving the window sends no motion: the last position stays.
    HandleInputEvent(WindowEvent(SDL_WINDOWEVENT_LEAVE));
    EXPECT_EQ(PointerX(), 2000);
    EXPECT_EQ(PointerY(), -40);
}

TEST(ClientArea, FollowsTheSizeTheWindowManagerGives) {
    SetClientArea(1024, 500);
    TakeClientAreaChange();
    // Each step: an event, then the size reported and whether the drawing must be refitted.
    const struct {
        SDL_Event event;
        int width, height;
        bool changed;
    } steps[] = {
        // A tiling window manager imposes its own size.
        {Resized(SDL_WINDOWEVENT_SIZE_CHANGED, 1916, 1053), 1916, 1053, true},
        // The same size again, or only the RESIZED that SDL sends alongside: nothing new.
        {Resized(SDL_WINDOWEVENT_SIZE_CHANGED, 1916, 1053), 1916, 1053, false},
        {Resized(SDL_WINDOWEVENT_RESIZED, 800, 600), 1916, 1053, false},
        // Moves carry positions, not sizes.
        {Resized(SDL_WINDOWEVENT_MOVED, 10, 20), 1916, 1053, false},
        // No size to divide by is ever taken.
        {Resized(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0), 1916, 1053, false},
        {Resized(SDL_WINDOWEVENT_SIZE_CHANGED, -5, 500), 1916, 1053, false},
        // Back to the size asked for.
        {Resized(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 500), 1024, 500, true},
    };
    for (const auto &step : steps) {
        HandleInputEvent(step.event);
        EXPECT_EQ(ClientAreaWidth(), step.width) << int(step.event.window.event);
        EXPECT_EQ(ClientAreaHeight(), step.height) << int(step.event.window.event);
        EXPECT_EQ(TakeClientAreaChange(), step.changed) << int(step.event.window.event);
        EXPECT_FALSE(TakeClientAreaChange()) << "a change is reported once";
    }
}

TEST(CloseRequest, OnlySetsTheFlag) {
    EXPECT_FALSE(CloseRequested());
    HandleInputEvent(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(CloseRequested());
}

} // namespace
