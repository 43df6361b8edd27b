// The window itself over SDL3 and legacy OpenGL: opening it with its context, presenting
// its frames at the paced rate, and its teardown at exit. Lines are batched in line_batch,
// events dispatched in event_dispatch, the drawing area followed in drawing_area.

#include "platform.h"

#include "compose_table.h"
#include "decoration_redraw.h"
#include "display_loss.h"
#include "drawing_area.h"
#include "event_dispatch.h"
#include "input.h"
#include "line_batch.h"
#include "pacing.h"
#include "present_watch.h"
#include "video_driver.h"
#include "x11_keys.h"
#include "x11_monitor.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

const char *WindowTitle = "";

namespace {

struct WindowData {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    pthread_t ownerThread{}; // the thread that opened it, the only one that may close it
    FramePacing pacing{};
    bool exitActionRegistered = false;
};

WindowData win;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "foldtone: %s: %s\n", what, SDL_GetError());
    std::fflush(stderr);
    std::exit(1);
}

// SDL with its video on a desktop display, X11's key state and connection loss followed.
void StartVideo() {
    // Ctrl+C and kill must end the program the usual way; SDL would turn them into quit
    // events that nothing reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    LeaveComposeTableEmpty();
    if (!SDL_Init(0) || !InitDesktopVideo()) Fail("cannot open a window");
    WatchForDisplayLoss();
    FollowX11Keys(); // from the window's first activation on
}

// A double-buffered RGBA context without depth or stencil.
void AskForContextFormat() {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// High pixel density: on a scaled Wayland output the drawing area is in the output's
// pixels, one to one, and the window opens at its size for the output's scale (see
// pixel_scale.h). On X11 the window is centred on one monitor. Not resizable: of fixed size.
void CreateCentredWindow(int width, int height) {
    int unitsWidth = width;
    int unitsHeight = height;
    AskDrawingArea(width, height, unitsWidth, unitsHeight);
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    CentreOnX11Monitor(unitsWidth, unitsHeight, x, y);
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, WindowTitle);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, unitsWidth);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, unitsHeight);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER,
                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    win.window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    if (win.window == nullptr) Fail("cannot create the window");
}

// The context, current on this thread, and the window activated.
void CreateContext() {
    win.context = SDL_GL_CreateContext(win.window);
    if (win.context == nullptr) {
        SDL_DestroyWindow(win.window);
        win.window = nullptr;
        Fail("cannot create an OpenGL context for the window");
    }
    SDL_GL_MakeCurrent(win.window, win.context);
    SDL_GL_SetSwapInterval(0); // presents are paced here, not by the display
    SDL_RaiseWindow(win.window);
}

// The helpers that watch the display connection for presents and events.
void WatchDisplay() {
    auto *wayland = static_cast<wl_display *>(SDL_GetPointerProperty(
        SDL_GetWindowProperties(win.window), SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
    if (wayland != nullptr) StartPresentWatch(wayland);
    StartEventDispatch(win.window);
}

// One unit per pixel of the size asked for, (0, 0) at the top left, y down; white on
// black, opaque, no blending.
void SetInitialDrawing() {
    FitDrawingArea(win.window);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glLineWidth(1.0f);
    glPointSize(1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
}

// Exit action: the window and its context go with the process. When the process is ended
// from another thread (the audio device's), the owning thread may still be drawing, so the
// teardown is left to the system then; so it is when the display connection is gone.
void CloseGraphics() {
    if (win.window == nullptr || !pthread_equal(pthread_self(), win.ownerThread) || DisplayLost())
        return;
    StopPresentWatch();
    StopEventDispatch();
    SDL_GL_DestroyContext(win.context);
    SDL_DestroyWindow(win.window);
    SDL_Quit();
    win.window = nullptr;
}

} // namespace

void OpenGraphics(int width, int height, int depth, int hertz, int flags) {
    (void)depth; // only a desktop window is offered
    (void)flags;
    StartVideo();
    AskForContextFormat();
    CreateCentredWindow(width, height);
    CreateContext();
    WatchDisplay();
    SetInitialDrawing();

    // Opening clears and presents, starts the pacing and clears every key count.
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(win.window);
    NotePresent(SDL_GetTicks());
    win.pacing = StartPacing(hertz, static_cast<int64_t>(SDL_GetTicks()));
    ResetKeyHits();
    win.ownerThread = pthread_self();

    if (!win.exitActionRegistered) {
        std::atexit(CloseGraphics);
        win.exitActionRegistered = true;
    }
}

void Flip(int sync) {
    (void)sync; // a window is always paced by software
    FlushLines();
    const int delay = NextFrameDelay(win.pacing, static_cast<int64_t>(SDL_GetTicks()));
    if (delay > 0) SDL_Delay(static_cast<Uint32>(delay));
    // A compositor still busy with the last present would hold this one (and the sound):
    // this block's picture is left out then (see present_watch.h).
    const uint64_t now = SDL_GetTicks();
    if (PresentMayGoAhead(now)) {
        BeforeWatchedPresent();
        SDL_GL_SwapWindow(win.window);
        NotePresent(now);
    }
    AfterPresent();
}
