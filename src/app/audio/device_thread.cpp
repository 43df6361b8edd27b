#include "device_thread.h"

#include "raylib.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

struct DeviceThread {
    int id = 0;    // written by the device thread (atomically), 0 until it has mixed
    int taken = 0; // the id last handed out, on the program's thread
};
DeviceThread deviceThread;

std::atomic_ref<int> SharedId() {
    return std::atomic_ref<int>(deviceThread.id);
}

// Runs on the device thread at every mix; only a thread not seen before does anything.
void OnMixed(void *buffer, unsigned int frames) {
    (void)buffer;
    (void)frames;
    const int self = static_cast<int>(gettid());
    if (SharedId().load(std::memory_order_relaxed) == self) return;
    pthread_setname_np(pthread_self(), "foldtone-audio");
    SharedId().store(self, std::memory_order_release);
}

} // namespace

void WatchDeviceThread() {
    AttachAudioMixedProcessor(OnMixed);
}

int TakeNewDeviceThread() {
    const int id = SharedId().load(std::memory_order_acquire);
    if (id == 0 || id == deviceThread.taken) return 0;
    deviceThread.taken = id;
    return id;
}

void ForgetDeviceThread() {
    SharedId().store(0, std::memory_order_release);
    deviceThread.taken = 0;
}
