"""The framework's single-instance lock of the update program on Linux: a write lock
(fcntl) on a file named after the application in /var/tmp, or in /tmp where there is no
/var/tmp. It is one file for the whole machine: while any copy of the program holds it
(a demo, another checkout's tests), another start ends at once with 0 and shows no
window."""

import fcntl
import os
import struct
import time

APPLICATION_NAME = "QRVZK2UpdateProgram"
# struct flock: l_type, l_whence, l_start, l_len, l_pid and padding
FLOCK = "hhqqi4x"


class InstanceLockHeld(RuntimeError):
    """Another copy of the program holds the single-instance lock."""


def lock_file():
    folder = "/var/tmp" if os.path.isdir("/var/tmp") else "/tmp"
    return os.path.join(folder, "juceAppLock_" + APPLICATION_NAME)


def holder():
    """The id of the process that holds the lock (0 when that process cannot be named
    from here), or None while nobody holds it. It only asks: taking the lock, even for
    a moment, could turn away a program that starts just then."""
    try:
        fd = os.open(lock_file(), os.O_RDONLY)
    except FileNotFoundError:
        return None
    try:
        query = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        kind, _, _, _, pid = struct.unpack(FLOCK, fcntl.fcntl(fd, fcntl.F_GETLK, query))
        return None if kind == fcntl.F_UNLCK else pid
    finally:
        os.close(fd)


def held_error(pid):
    """InstanceLockHeld naming the lock file and, where it can, its holder."""
    who = "a process that cannot be named from here"
    if pid > 0:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().split(b"\0")[0].decode(errors="replace")
            who = f"process {pid}: {command}"
        except OSError:
            who = f"process {pid}"
    return InstanceLockHeld(
        f"another instance of the program holds the single-instance lock {lock_file()} ({who}), "
        "so a second start ends at once without a window; end that instance, or run under "
        "flock /tmp/qrv150-program.flock as the other runs do")


def wait_until_free(grace=5):
    """Waits up to grace seconds for a holder that is on its way out; raises
    InstanceLockHeld when the lock is still held then."""
    deadline = time.monotonic() + grace
    while (pid := holder()) is not None:
        if time.monotonic() > deadline:
            raise held_error(pid)
        time.sleep(0.1)
