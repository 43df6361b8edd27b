#include "audio_wait.h"

#include "log_lines.h"

#include "raylib.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

void InitAudioDeviceSayingWait() {
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    // The library gives no word while it waits, so a thread of ours watches the clock.
    std::thread watcher([&] {
        std::unique_lock<std::mutex> held(lock);
        if (changed.wait_for(held, std::chrono::milliseconds(WaitWordMs), [&] { return opened; }))
            return;
        // One whole line among the library's log lines, which take the same stream lock.
        flockfile(stdout);
        WriteLine(WaitWord);
        funlockfile(stdout);
    });
    InitAudioDevice();
    {
        const std::lock_guard<std::mutex> held(lock);
        opened = true;
    }
    changed.notify_one();
    watcher.join();
}
