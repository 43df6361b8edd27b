"""Process utilities for the end-to-end tests: the caller's server variables scrubbed from
every child's environment, children in process groups of their own that end with this
process, short commands run to completion, polling for a condition, and the base every
server and recorder builds on (started on entry, stopped on exit)."""

import contextlib
import os
import pwd
import select
import shutil
import signal
import subprocess
import time

# Generous limits for liveness only; none of them is a speed goal.
SERVER_TIMEOUT = 20.0
START_TIMEOUT = 30.0
EXIT_TIMEOUT = 10.0

# Variables that would point a child at the caller's display, sound server, session bus or
# driver: these names, and every name with one of these prefixes.
_FOREIGN = ("DISPLAY", "XAUTHORITY", "AUDIODEV", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK",
            "I3SOCK")
_FOREIGN_PREFIXES = ("WAYLAND_", "XDG_", "PULSE_", "PIPEWIRE_", "WIREPLUMBER_", "ALSA_",
                     "JACK_", "SDL_")


def foreign(name):
    """Whether an environment variable would lead a child to a server not started here."""
    return name in _FOREIGN or name.startswith(_FOREIGN_PREFIXES)


def _restore_default_signals():
    # A process started in the background by a non-interactive shell inherits SIGINT (and
    # perhaps SIGTERM) ignored, and exec keeps an ignored signal ignored, so every child would
    # shrug off the signals the tests send. A handler of our own is reset to the default
    # action in each child; in this process it keeps ignoring them as before.
    for sig in (signal.SIGINT, signal.SIGTERM):
        if signal.getsignal(sig) == signal.SIG_IGN:
            signal.signal(sig, lambda *_: None)


_restore_default_signals()


def base_env(**extra):
    """This process's environment without display or sound settings, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if not foreign(k)}
    env["JACK_NO_START_SERVER"] = "1"  # never let a JACK client start a server of its own
    env.update(extra)
    return env


def run(argv, env=None, timeout=10.0, check=True):
    """Runs a short command to completion; output is returned as text."""
    try:
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout, start_new_session=True)
    except subprocess.TimeoutExpired as e:
        raise AssertionError(f"{' '.join(argv)} did not finish within {timeout} s") from e
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed with status {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done


def tied(argv, sig="TERM"):
    """`argv` run so that the kernel sends it `sig` if this process dies before stopping it
    (killed outright, say), so no server outlives the tests. setpriv execs the command, so
    the child keeps its process id."""
    if shutil.which("setpriv"):
        return ["setpriv", f"--pdeathsig={sig}", "--", *argv]
    return list(argv)


def unprivileged_user():
    """(uid, gid) for a compositor that refuses to run as root: nobody's when running as
    root, else None (it runs as we do)."""
    if os.geteuid() != 0:
        return None
    user = pwd.getpwnam("nobody")
    return user.pw_uid, user.pw_gid


class Child(subprocess.Popen):
    """A server's process. Its send_signal leaves it unreaped once it has ended (see
    status()): Popen's own reaps it first, and stop() then no longer signals its process
    group, so a test that killed the server would leave what the server started running."""

    def send_signal(self, sig):
        if self.returncode is None:  # unreaped: the id is still the child's, if a zombie's
            os.kill(self.pid, sig)


def start(argv, env, log, **kw):
    """Starts a child in a session (and so a process group) of its own, so it can be ended
    with everything it started and without touching anything else; `log` takes its
    standard output and error (None: this process's)."""
    return Child(tied(argv), env=env, stdin=subprocess.DEVNULL, stdout=log,
                 stderr=subprocess.STDOUT if log is not None else None,
                 start_new_session=True, **kw)


def status(proc):
    """The child's exit status as Popen gives it (negative: the signal that ended it), or
    None while it runs. Unlike Popen.poll() this leaves an ended child unreaped: until stop()
    reaps it, its process id, and so its process group's id, cannot be given to another
    process, so signalling the group never hits a stranger. (Process ids wrap at 32768 on
    many machines, and a run of the suite starts tens of thousands of processes.)"""
    if proc.returncode is not None:
        return proc.returncode
    try:
        info = os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:  # reaped behind Popen's back
        return proc.poll()
    if info is None:
        return None
    if info.si_code in (os.CLD_KILLED, os.CLD_DUMPED):
        return -info.si_status
    return info.si_status


def wait_status(proc, timeout):
    """Waits up to `timeout` seconds for the child to end, leaving it unreaped (see
    status()); returns its status, or None if it still runs."""
    if proc.returncode is not None:
        return proc.returncode
    exited = os.pidfd_open(proc.pid)  # turns readable the moment the process ends
    try:
        select.select([exited], [], [], max(timeout, 0))
    finally:
        os.close(exited)
    return status(proc)


def group_members(pgid):
    """The processes of group `pgid` that still run (zombies left out)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] not in "ZX":
            members.append(int(entry))
    return members


def stop(proc, grace=5.0, first=signal.SIGTERM):
    """Ends a child's process group: `first` (SIGTERM), then SIGKILL after `grace` seconds,
    and reaps the child. The group is signalled only while the child is unreaped, when its
    id can name nothing else; a child reaped already (by Popen.wait(), say) is left be."""
    if proc is None:
        return
    if proc.returncode is None:
        for sig in dict.fromkeys((first, signal.SIGKILL)):
            _signal_group(proc, sig)
            if wait_status(proc, grace) is not None:
                break
        _signal_group(proc, signal.SIGKILL)  # members of the group that outlived its leader
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass


def _signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def poll_until(predicate, timeout, interval=0.05):
    """Calls `predicate` until it returns something true or `timeout` seconds have passed;
    returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def read_line_from_fd(readable, what, log_path, timeout=SERVER_TIMEOUT):
    """Reads what a server writes to the pipe end `readable` up to its first line end (a
    display number, a bus address): its handshake that it is ready. Fails with the log's
    tail if the pipe closes or nothing comes within `timeout`."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready = select.select([readable], [], [], max(left, 0))[0] if left > 0 else []
        chunk = os.read(readable, 256) if ready else b""
        if not chunk:
            raise AssertionError(f"{what}:\n" + tail(log_path))
        data += chunk
    return data.decode().strip()


def tail(path, limit=4000):
    """The last `limit` bytes of a log file as text (empty if it cannot be read)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return ""
    return data[-limit:].decode(errors="replace")


@contextlib.contextmanager
def confined(cores):
    """Runs the body, and everything it starts, on the given cores only (None: where it
    may)."""
    if cores is None:
        yield
        return
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cores)
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)


def hold_groups(groups, seconds):
    """Holds the process groups `groups` (SIGSTOP) for `seconds`, then lets them go on."""
    for group in groups:
        os.killpg(group, signal.SIGSTOP)
    try:
        time.sleep(seconds)  # the hold itself, not a wait for anything
    finally:
        for group in groups:
            os.killpg(group, signal.SIGCONT)


class Started:
    """Started on entry and stopped on exit: also when starting fails half way, so nothing
    it started is left running. Subclasses provide _start() and stop(); stop() must be safe
    to call at any point of _start() and more than once."""

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def remove_dir(self):
        """Removes `dir`, the folder this made for its files, if it made one."""
        if getattr(self, "dir", None):
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
