// A private event queue on a Wayland connection that another user (SDL, the GL driver)
// shares: objects made through the wrapper have their events on the queue, so dispatching
// it hands nothing of the other user's to anyone, and theirs nothing of ours.
#pragma once

struct wl_display;
struct wl_event_queue;

struct PrivateQueue {
    wl_display *display = nullptr; // null when none could be made
    wl_event_queue *queue = nullptr;
    void *wrapper = nullptr; // the wrapped object (a wl_display or a wl_surface), on `queue`
};

// A queue on `display` and a wrapper of `object` (the display itself, or one of its
// objects) whose new objects go on it. False, with nothing held, when either cannot be made.
bool OpenPrivateQueue(PrivateQueue &queue, wl_display *display, void *object);

// Releases the wrapper and the queue; the objects made through it must be gone already.
void ClosePrivateQueue(PrivateQueue &queue);
