#include "alsa_messages.h"

#include "raylib.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// ALSA's error handler: where it was raised, an error code, and a printf-style message.
void AlsaMessage(const char *file, int line, const char *function, int err, const char *format,
                 ...) {
    (void)file;
    (void)line;
    (void)function;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (err != 0)
        TraceLog(LOG_WARNING, "ALSA: %s: %s", text, std::strerror(err < 0 ? -err : err));
    else
        TraceLog(LOG_WARNING, "ALSA: %s", text);
}

} // namespace

void RouteAlsaMessages() {
    // The audio library loads ALSA itself when it tries it; loading it first, and keeping
    // it loaded, lets the handler be in place by then.
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) setHandler(AlsaMessage);
}
