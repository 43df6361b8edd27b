#include "input.h"

#include <SDL3/SDL_events.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

SDL_Event KeyDown(SDL_Keycode key, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.down = true;
    event.key.repeat = repeat;
    event.key.key = key;
    return event;
}

SDL_Event KeyUp(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_UP;
    event.key.key = key;
    return event;
}

SDL_Event WindowEvent(SDL_EventType what) {
    SDL_Event event{};
    event.type = what;
    return event;
}

SDL_Event Motion(float x, float y) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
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
        HandleInputEvent(KeyDown(SDLK_A));
    HandleInputEvent(KeyDown(SDLK_ESCAPE));
    EXPECT_EQ(TakeKeyHits(27), 1);
    EXPECT_EQ(TakeKeyHits('A'), 1000);
    EXPECT_EQ(TakeKeyHits('B'), 0);
    EXPECT_EQ(TakeKeyHits(-1), 0);
    EXPECT_EQ(TakeKeyHits(4096), 0);
}

TEST_F(KeyHits, ActivationChangesClearEveryCount) {
    for (SDL_EventType change : {SDL_EVENT_WINDOW_FOCUS_LOST, SDL_EVENT_WINDOW_FOCUS_GAINED}) {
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

// One step of a held-key case: what the window layer is told, in order.
enum class Step {
    EscDown,     // Escape's down as SDL reports it (repeat flag clear)
    EscRepeat,   // an auto-repeat SDL recognises as one
    EscUp,       //
    ShiftDown,   // left Shift
    ShiftUp,     //
    Gained,      // the window gains the keyboard
    Lost,        // and loses it
    Motion,      // the pointer moves
    HeldEsc,     // the display reports Escape down at the activation (X11's KeymapNotify)
    HeldShift,   // Shift
    HeldNothing, // no key
};

void Apply(Step step) {
    bool down[256] = {};
    switch (step) {
    case Step::EscDown:
        return HandleInputEvent(KeyDown(SDLK_ESCAPE));
    case Step::EscRepeat:
        return HandleInputEvent(KeyDown(SDLK_ESCAPE, true));
    case Step::EscUp:
        return HandleInputEvent(KeyUp(SDLK_ESCAPE));
    case Step::ShiftDown:
        return HandleInputEvent(KeyDown(SDLK_LSHIFT));
    case Step::ShiftUp:
        return HandleInputEvent(KeyUp(SDLK_LSHIFT));
    case Step::Gained:
        return HandleInputEvent(WindowEvent(SDL_EVENT_WINDOW_FOCUS_GAINED));
    case Step::Lost:
        return HandleInputEvent(WindowEvent(SDL_EVENT_WINDOW_FOCUS_LOST));
    case Step::Motion:
        return HandleInputEvent(Motion(10, 10));
    case Step::HeldEsc:
        down[27] = true;
        return HoldKeysDown(down);
    case Step::HeldShift:
        down[16] = true;
        return HoldKeysDown(down);
    case Step::HeldNothing:
        return HoldKeysDown(down);
    }
}

TEST_F(KeyHits, AKeyDownAtActivationIsNoPressUntilReleased) {
    using enum Step;
    const struct {
        const char *name;
        std::vector<Step> steps;
        int escape, shift; // hits then
    } cases[] = {
        {"pressed after the activation", {Gained, HeldNothing, EscDown, EscUp}, 1, 0},
        // X11 repeats a held key; SDL, which never saw it go down, reports the first repeat
        // as a press and the others as repeats.
        {"held through the activation",
         {Gained, HeldEsc, EscDown, EscRepeat, EscRepeat, EscRepeat},
         0,
         0},
        {"held, released", {Gained, HeldEsc, EscDown, EscRepeat, EscUp}, 0, 0},
        {"held, released, pressed again",
         {Gained, HeldEsc, EscDown, EscRepeat, EscUp, EscDown},
         1,
         0},
        {"held, released before SDL saw it", {Gained, HeldEsc, EscUp, EscDown}, 1, 0},
        {"held then, up at the next activation",
         {Gained, HeldEsc, Lost, Gained, HeldNothing, EscDown},
         1,
         0},
        {"the key state told before the activation", {HeldEsc, Gained, EscDown}, 0, 0},
        {"up then, held at the next activation",
         {Gained, HeldNothing, Lost, Gained, HeldEsc, EscDown},
         0,
         0},
        // SDL's own report of a held modifier right after the activation (X11 and Wayland).
        {"modifier held through the activation", {Gained, ShiftDown}, 0, 0},
        {"modifier held, released, pressed", {Gained, ShiftDown, Motion, ShiftUp, ShiftDown}, 0, 1},
        {"modifier pressed once something else came", {Gained, Motion, ShiftDown}, 0, 1},
        {"modifier held, then another key pressed", {Gained, ShiftDown, EscDown}, 1, 0},
        {"modifier pressed without an activation", {ShiftDown}, 0, 1},
        // The server's key state, which comes after SDL's report, takes that report back.
        {"modifier counted, then reported held", {EscDown, ShiftDown, HeldShift}, 1, 0},
        {"only the keys reported held are taken back", {EscDown, HeldShift}, 1, 0},
    };
    for (const auto &c : cases) {
        ResetKeyHits();
        for (Step step : c.steps)
            Apply(step);
        EXPECT_EQ(TakeKeyHits(27), c.escape) << c.name;
        EXPECT_EQ(TakeKeyHits(16), c.shift) << c.name;
    }
}

TEST(Pointer, FollowsMotionIncludingOutsideTheWindow) {
    const struct {
        float x, y;
    } moves[] = {{512, 250}, {0, 0}, {1023, 499}, {-300, 900}, {256.5f, 125.5f}, {2000, -40}};
    for (const auto &m : moves) {
        HandleInputEvent(Motion(m.x, m.y));
        EXPECT_EQ(PointerX(), m.x);
        EXPECT_EQ(PointerY(), m.y);
    }
    // Leaving the window sends no motion: the last position stays.
    HandleInputEvent(WindowEvent(SDL_EVENT_WINDOW_MOUSE_LEAVE));
    EXPECT_EQ(PointerX(), 2000);
    EXPECT_EQ(PointerY(), -40);
}

} // namespace
