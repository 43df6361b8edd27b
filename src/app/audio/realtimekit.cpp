/*
 * Builds a D-Bus method call from a thread id and a level, sends it and blocks for the answer,
 * reducing every failure, from no bus to an error reply, to false.
 */
#include "realtimekit.h"

#include <dbus/dbus.h>

#include <cstdint>

namespace {

constexpr int ReplyTimeoutMs = 2000;

// Sends `call` on a private system-bus connection; true when it was answered without error.
bool SendToRealtimeKit(DBusMessage *call) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    bool answered = false;
    if (bus != nullptr) {
        // By default libdbus ends the whole process when a bus connection drops; with that off, a
        // lost bus only fails this request.
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        DBusMessage *reply =
            dbus_connection_send_with_reply_and_block(bus, call, ReplyTimeoutMs, &error);
        if (reply != nullptr) {
            answered = true;
            dbus_message_unref(reply);
        }
        // A private connection has to be closed before its last reference is dropped; the unref
        // alone does not do it.
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    dbus_error_free(&error);
    return answered;
}

// Calls `method` with the thread's id and one more argument of D-Bus type `type`.
bool CallRealtimeKit(const char *method, int tid, int type, const void *value) {
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.RealtimeKit1",
                                                     "/org/freedesktop/RealtimeKit1",
                                                     "org.freedesktop.RealtimeKit1", method);
    if (call == nullptr) return false;
    // libdbus reads each argument through a pointer, so the id is widened into a variable of
    // exactly the 64-bit type named below.
    const dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    const bool granted =
        dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, type, value, DBUS_TYPE_INVALID) &&
        SendToRealtimeKit(call);
    dbus_message_unref(call);
    return granted;
}

} // namespace

bool RealtimeKitMakeRealtime(int tid, int priority) {
    const dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
    return CallRealtimeKit("MakeThreadRealtime", tid, DBUS_TYPE_UINT32, &level);
}

bool RealtimeKitRaiseNice(int tid, int nice) {
    const dbus_int32_t level = nice;
    return CallRealtimeKit("MakeThreadHighPriority", tid, DBUS_TYPE_INT32, &level);
}
