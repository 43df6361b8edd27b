// The window layer over SDL2 and legacy OpenGL. Lines are batched into vertex arrays and
// drawn when the frame is presented, cleared or the line width changes, so a frame of a
// thousand lines costs two draw calls. Window events are dispatched only inside the key and
// mouse queries, and only when something may be pending (see connection_watch.h).

#include "platform.h"

#include "connection_watch.h"
#include "decoration_redraw.h"
#include "display_loss.h"
#include "input.h"
#include "output_scale_probe.h"
#include "pacing.h"
#include "pixel_scale.h"
#include "present_watch.h"
#include "wayland_decorations.h"
#include "wayland_probe.h"
#include "wayland_socket.h"
#include "wayland_window.h"
#include "x11_keys.h"
#include "x11_monitor.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>

#include <pthread.h>
#include <wayland-client-core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *WindowTitle = "";

namespace {

SDL_Window *window = nullptr;
SDL_GLContext context = nullptr;
pthread_t ownerThread;
FramePacing pacing;

// Event pumps. On X11 and Wayland a helper thread watches the display connection, so a query
// pumps only when something has arrived (or may have been read by a present); without one
// it pumps at most once per millisecond.
Display *x11Display = nullptr; // X11: events already read into Xlib's queue count too
wl_display *waylandDisplay = nullptr;
wl_display *waylandConnection = nullptr; // checked for loss, watched or not
bool pumpNext = true;
uint64_t lastPumpTick = 0;

// The size the window was opened at: the drawing's units, whatever size the window ends up.
int drawingWidth = 0;
int drawingHeight = 0;
PixelScale pixelScale;

// Batched geometry: (x, y) pairs.
constexpr int BatchLines = 4096;
float lineVertices[BatchLines * 4];
float pointVertices[BatchLines * 2];
int lineCount = 0;
int pointCount = 0;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "foldtone: %s: %s\n", what, SDL_GetError());
    std::fflush(stderr);
    std::exit(1);
}

bool InitVideoDriver(const char *driver) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

const char *EnvOr(const char *name, const char *unset) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : unset;
}

// SDL's Wayland video, where the display offers an input seat: without one SDL would crash
// while starting (see wayland_probe.h). Sets `seatMissing` then.
bool InitWaylandVideo(bool &seatMissing) {
    seatMissing = ProbeEnvironmentSeat() == WaylandSeat::Missing;
    PreferWorkingWaylandDecorations();
    return !seatMissing && InitVideoDriver("wayland");
}

// Drivers that put a window on a desktop the user can see and type into. SDL would
// otherwise fall back to an invisible offscreen window when no display is reachable. Where
// both an X display and a Wayland one are there (Xwayland on GNOME or KDE), X11 goes first
// unless the Wayland outputs are scaled: the desktop stretches an X11 window there.
bool InitDesktopVideo() {
    const char *forced = std::getenv("SDL_VIDEODRIVER");
    if (forced != nullptr && std::strcmp(forced, "wayland") != 0)
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const char *noSocket = WaylandSocketMissing();
    bool seatMissing = false;
    const bool waylandFirst = forced == nullptr && std::getenv("DISPLAY") != nullptr &&
                              noSocket == nullptr && EnvironmentOutputScale() > 1;
    if (waylandFirst && InitWaylandVideo(seatMissing)) return true;
    if (forced == nullptr && InitVideoDriver("x11")) return true;
    if (!waylandFirst && (forced != nullptr || noSocket == nullptr) &&
        InitWaylandVideo(seatMissing))
        return true;
    if (seatMissing)
        SDL_SetError("the Wayland display %s offers no input seat, and no X display is "
                     "reachable (DISPLAY is %s)",
                     EnvOr("WAYLAND_DISPLAY", "wayland-0"),
                     forced != nullptr ? "not tried: SDL_VIDEODRIVER is wayland"
                                       : EnvOr("DISPLAY", "unset"));
    else
        SDL_SetError("no desktop display is reachable (DISPLAY is %s, WAYLAND_DISPLAY is %s%s%s)",
                     EnvOr("DISPLAY", "unset"), EnvOr("WAYLAND_DISPLAY", "unset"),
                     noSocket != nullptr && noSocket[0] != '\0' ? ": " : "",
                     noSocket != nullptr ? noSocket : "");
    return false;
}

void FlushBatch() {
    if (lineCount > 0) {
        glVertexPointer(2, GL_FLOAT, 0, lineVertices);
        glDrawArrays(GL_LINES, 0, lineCount * 2);
    }
    if (pointCount > 0) {
        glVertexPointer(2, GL_FLOAT, 0, pointVertices);
        glDrawArrays(GL_POINTS, 0, pointCount);
    }
    lineCount = 0;
    pointCount = 0;
}

// The drawing keeps the units of the size asked for and fills the whole drawing area, so the
// trace and the pointer's ratios span the same area when a window manager imposes a size.
void FitDrawing() {
    int pixelsWide = 0;
    int pixelsHigh = 0;
    SDL_GL_GetDrawableSize(window, &pixelsWide, &pixelsHigh);
    // At the top left; a margin of whole-pixel sizing stays black (see pixel_scale.h).
    int areaWide = pixelsWide;
    int areaHigh = pixelsHigh;
    if (pixelScale.pixelsWidth == pixelsWide && pixelScale.pixelsHeight == pixelsHigh)
        DrawingAreaPixels(pixelScale, areaWide, areaHigh);
    glViewport(0, pixelsHigh - areaHigh, areaWide, areaHigh);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, drawingWidth, drawingHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

void WatchDisplayConnection(const SDL_SysWMinfo &info) {
    if (info.subsystem == SDL_SYSWM_X11) {
        if (StartConnectionWatch(ConnectionNumber(info.info.x11.display)))
            x11Display = info.info.x11.display;
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        waylandConnection = info.info.wl.display;
        StartPresentWatch(info.info.wl.display);
        StartDecorationRedraw(info.info.wl.display, info.info.wl.surface);
        // Only the socket is watched: SDL reads it with the display's own prepare/read
        // protocol when it pumps, here on the window's thread.
        if (StartConnectionWatch(wl_display_get_fd(info.info.wl.display)))
            waylandDisplay = info.info.wl.display;
    }
}

bool EventsMayBePending() {
    // Presenting can leave events read from the connection but not yet handed to SDL, so
    // the first query after a present always pumps.
    if (pumpNext) return true;
    if (ConnectionWatched())
        return ConnectionReadable() || (x11Display != nullptr && XQLength(x11Display) > 0);
    return SDL_GetTicks64() != lastPumpTick;
}

void DispatchEvents() {
    if (!EventsMayBePending()) return;
    pumpNext = false;
    if (!ConnectionWatched()) lastPumpTick = SDL_GetTicks64();
    const bool rearm = TakeConnectionReadable();
    SDL_PumpEvents();
    EndIfWaylandLost(waylandConnection);
    SDL_Event event;
    bool moved = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        HandleInputEvent(event);
        moved =
            moved || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_MOVED);
    }
    // SDL 2.26 reports a Wayland window entering an output as a move; its title bar learns
    // the output's scale later (see decoration_redraw.h).
    if (moved) WatchDecorations();
    if (DecorationsDue()) RedrawWaylandDecorations(window);
    if (rearm) RearmConnectionWatch();
    // A new output scale comes as a resize to the same size in units.
    const bool rescaled = FollowPixelScale(pixelScale, window);
    // Handling events can make requests (binding a new keyboard, answering a ping,
    // acknowledging a new size); SDL sends them only at its next pump. Send them now, or the
    // answers they wait for could come no sooner than the next present.
    if (x11Display != nullptr) XFlush(x11Display);
    if (waylandDisplay != nullptr) wl_display_flush(waylandDisplay);
    if (TakeClientAreaChange() || rescaled) FitDrawing();
}

// Exit action: the window and its context go with the process. When the process is ended
// from another thread (the audio device's), the owning thread may still be drawing, so the
// teardown is left to the system then; so it is when the display connection is gone.
void CloseGraphics() {
    if (window == nullptr || !pthread_equal(pthread_self(), ownerThread) || DisplayLost()) return;
    StopConnectionWatch();
    StopPresentWatch();
    StopDecorationRedraw();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    window = nullptr;
}

} // namespace

void OpenGraphics(int width, int height, int depth, int hertz, int flags) {
    (void)depth; // only a desktop window is offered
    (void)flags;

    // Ctrl+C and kill must end the program the usual way; SDL would turn them into quit
    // events that nothing reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(0) != 0 || !InitDesktopVideo()) Fail("cannot open a window");
    WatchForX11Loss();
    FollowX11Keys(); // from the window's first activation on

    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // High-DPI: on a scaled Wayland output the drawing area is in the output's pixels, one to
    // one (see pixel_scale.h). On X11 the window is centred on one monitor.
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    CentreOnX11Monitor(width, height, x, y);
    window = SDL_CreateWindow(WindowTitle, x, y, width, height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) Fail("cannot create the window");
    MapLostWaylandWindow(window);
    // Sized for the output's scale, of fixed size. On Wayland SDL can only say so once the
    // window is shown, and by then it has taken the compositor's first suggested size; the
    // window is not on screen until its first present, so asking again for its size here
    // still decides how it appears.
    AskPixels(pixelScale, width, height);
    FollowPixelScale(pixelScale, window);
    context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
        Fail("cannot create an OpenGL context for the window");
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(0); // presents are paced here, not by the display
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info)) WatchDisplayConnection(info);

    // One unit per pixel of the size asked for, (0, 0) at the top left, y down; white on
    // black, opaque, no blending.
    drawingWidth = width;
    drawingHeight = height;
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    SetClientArea(windowWidth, windowHeight);
    TakeClientAreaChange();
    FollowPixelScale(pixelScale, window);
    FitDrawing();
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glLineWidth(1.0f);
    glPointSize(1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);

    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    NotePresent(SDL_GetTicks64());

    pacing = StartPacing(hertz, static_cast<int64_t>(SDL_GetTicks64()));
    ResetKeyHits();
    ownerThread = pthread_self();

    static bool exitActionRegistered = false;
    if (!exitActionRegistered) {
        std::atexit(CloseGraphics);
        exitActionRegistered = true;
    }
}

void SetLineWidth(float width) {
    FlushBatch();
    glLineWidth(width);
}

void DrawLine(float x1, float y1, float x2, float y2, int lastPixel) {
    if (lineCount == BatchLines || pointCount == BatchLines) FlushBatch();
    float *line = &lineVertices[lineCount++ * 4];
    line[0] = x1 + 0.5f;
    line[1] = y1 + 0.5f;
    line[2] = x2 + 0.5f;
    line[3] = y2 + 0.5f;
    if (lastPixel != 0) {
        float *point = &pointVertices[pointCount++ * 2];
        point[0] = line[2];
        point[1] = line[3];
    }
}

void Cls() {
    // Lines still batched would be cleared away at once: drop them.
    lineCount = 0;
    pointCount = 0;
    glClear(GL_COLOR_BUFFER_BIT);
}

void Flip(int sync) {
    (void)sync; // a window is always paced by software
    FlushBatch();
    const int delay = NextFrameDelay(pacing, static_cast<int64_t>(SDL_GetTicks64()));
    if (delay > 0) SDL_Delay(static_cast<Uint32>(delay));
    // A compositor still busy with the last present would hold this one (and the sound):
    // this block's picture is left out then (see present_watch.h).
    const uint64_t now = SDL_GetTicks64();
    if (PresentMayGoAhead(now)) {
        BeforeWatchedPresent();
        SDL_GL_SwapWindow(window);
        NotePresent(now);
    }
    EndIfWaylandLost(waylandConnection);
    pumpNext = true; // a present, or the watch, may have read events for SDL
}

int KeyHitCount(int virtualKey) {
    DispatchEvents();
    return TakeKeyHits(virtualKey);
}

int MousePositionX() {
    DispatchEvents();
    return PixelsFromUnitsX(pixelScale, PointerX());
}

int MousePositionY() {
    DispatchEvents();
    return PixelsFromUnitsY(pixelScale, PointerY());
}

int ClientWidth() {
    int width = 0;
    int height = 0;
    DrawingAreaPixels(pixelScale, width, height);
    return width;
}
int ClientHeight() {
    int width = 0;
    int height = 0;
    DrawingAreaPixels(pixelScale, width, height);
    return height;
}
