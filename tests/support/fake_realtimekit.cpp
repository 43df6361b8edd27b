// foldtone_fake_realtimekit ADDRESS [--refuse-realtime]: a stand-in for the desktop's
// RealtimeKit service on the bus at ADDRESS, for the device-priority tests. Like the real one
// it lends real-time round-robin (MakeThreadRealtime) or a nice level (MakeThreadHighPriority)
// to a thread, and refuses a thread whose process allows a real-time thread more than 200 ms
// of CPU time without blocking (RLIMIT_RTTIME); it needs the privilege to set scheduling.
// With --refuse-realtime it refuses every real-time request. Prints "ready" once it owns
// the service's name, then serves until it is ended.

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char *Name = "org.freedesktop.RealtimeKit1";
constexpr unsigned long long BudgetUs = 200000;

// Whether thread `tid`'s process keeps a real-time thread within the budget, as the real
// service requires: the hard RLIMIT_RTTIME set and no more than BudgetUs.
bool WithinBudget(std::uint64_t tid) {
    std::ifstream limits("/proc/" + std::to_string(tid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max realtime timeout", 0) != 0) continue;
        char soft[32] = {}, hard[32] = {};
        if (std::sscanf(line.c_str() + 20, "%31s %31s", soft, hard) != 2) return false;
        if (std::strcmp(hard, "unlimited") == 0) return false;
        return std::stoull(hard) <= BudgetUs;
    }
    return false;
}

bool Grant(DBusMessage *call, bool refuseRealtime) {
    dbus_uint64_t tid = 0;
    if (dbus_message_is_method_call(call, Name, "MakeThreadRealtime")) {
        dbus_uint32_t priority = 0;
        if (refuseRealtime ||
            !dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32,
                                   &priority, DBUS_TYPE_INVALID) ||
            !WithinBudget(tid))
            return false;
        sched_param param{};
        param.sched_priority = static_cast<int>(priority);
        return sched_setscheduler(static_cast<pid_t>(tid), SCHED_RR | SCHED_RESET_ON_FORK,
                                  &param) == 0;
    }
    dbus_int32_t nice = 0;
    return dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_INT32, &nice,
                                 DBUS_TYPE_INVALID) &&
           setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

void Answer(DBusConnection *bus, DBusMessage *call, bool refuseRealtime) {
    const bool known = dbus_message_is_method_call(call, Name, "MakeThreadRealtime") ||
                       dbus_message_is_method_call(call, Name, "MakeThreadHighPriority");
    if (!known) return;
    DBusMessage *reply = Grant(call, refuseRealtime)
                             ? dbus_message_new_method_return(call)
                             : dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "refused");
    if (reply == nullptr) return;
    dbus_connection_send(bus, reply, nullptr);
    dbus_connection_flush(bus);
    dbus_message_unref(reply);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: foldtone_fake_realtimekit ADDRESS [--refuse-realtime]\n");
        return 2;
    }
    const bool refuseRealtime = argc > 2 && std::strcmp(argv[2], "--refuse-realtime") == 0;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_connection_open_private(argv[1], &error);
    if (bus == nullptr || !dbus_bus_register(bus, &error) ||
        dbus_bus_request_name(bus, Name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "foldtone_fake_realtimekit: %s\n",
                     error.message ? error.message : "name taken");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (dbus_connection_read_write(bus, -1)) {
        while (DBusMessage *message = dbus_connection_pop_message(bus)) {
            Answer(bus, message, refuseRealtime);
            dbus_message_unref(message);
        }
    }
    return 0;
}
