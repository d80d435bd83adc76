"""Drives the real update program as a user would: a private X display (Xvfb), the
simulator's controllers in a private winport root, the program copied with an update
file into a folder of its own, mouse clicks through xdotool, and what the window shows
read from screenshots. Used by the whole-program tests and by scripts/demo."""

import os
import queue
import random
import re
import shutil
import signal
import subprocess
import threading
import time

from instancelock import InstanceLockHeld  # noqa: F401 (for the callers)
import instancelock

# The window's size, and places in it as the screens lay them out.
WINDOW_SIZE = (406, 154)
RIGHT_BUTTON = (286, 114, 100, 20)
LEFT_BUTTON = (176, 114, 100, 20)
LIST_PLACE = (20, 74, 366, 20)
ICON = (20, 15, 64, 64)
BACKGROUND = (0xEA, 0xEA, 0xEA)

# Every language installed, English the user's, so that runs do not depend on the
# machine's locales.
ALL_LOCALES = ["00000409", "0000040C", "00000407", "0000040A", "00000410", "00000413",
               "00000419", "00000816", "00000804", "00000404", "00000412", "00000411"]


def drawn(raw, width, place):
    """Whether anything but the background is drawn in place, in pixels as read by
    Program.pixels."""
    x, y, w, h = place
    for row in range(y, y + h):
        start = (row * width + x) * 3
        line = raw[start:start + w * 3]
        if any(tuple(line[i:i + 3]) != BACKGROUND for i in range(0, len(line), 3)):
            return True
    return False


def painted(raw, width):
    """Whether the program has painted its window: every screen fills the whole
    content with the background, and nothing is drawn at its corners."""
    w, h = WINDOW_SIZE
    corners = [(x, y) for x in (0, w - 1) for y in (0, h - 1)]
    return all(tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) == BACKGROUND for x, y in corners)


def centre(place):
    x, y, w, h = place
    return x + w // 2, y + h // 2


class Display:
    """An Xvfb server on a free display number from 100 on: a program without DISPLAY
    falls back to :0, so a private server there would catch, and then break, the
    connections of other tests.

    It never resets (-noreset). By default the server resets when its last client that
    has finished the connection set-up leaves, and the reset closes every connection
    still in set-up: a program that had connected but not yet sent its set-up (being
    started, or paused by a busy machine) while the driver's last xdotool or import
    left then died of SIGPIPE writing it."""

    def __init__(self):
        for number in range(100, 300):
            read_end, write_end = os.pipe()
            process = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as numbers:
                written = numbers.readline().strip()
            if written == str(number):
                self.process = process
                self.name = f":{number}"
                return
            process.kill()
            process.wait()
        raise RuntimeError("Xvfb did not start on any display from :100 to :299")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Simulator:
    """qrv150-sim serving controllers in a root; its output lines are kept."""

    def __init__(self, executable, root, *options):
        self.process = subprocess.Popen([executable, "--root", root, *options], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = []
        self.arrived = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            self.lines.append(line)
            self.arrived.put(line)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def wait_for(self, pattern, timeout=30):
        """The first line so far or within the time-out that matches pattern, or None."""
        regex = re.compile(pattern)
        for line in list(self.lines):
            if regex.search(line):
                return line
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.arrived.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if regex.search(line):
                return line
        return None

    def count(self, pattern):
        regex = re.compile(pattern)
        return sum(1 for line in list(self.lines) if regex.search(line))

    def stop(self):
        if self.process.poll() is None:
            try:
                self.send("quit")
                self.process.wait(10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


class Pauser:
    """Stops and continues a process at random, as a busy or freshly booted machine
    pauses its processes: SIGSTOP, 20 to 200 ms stopped, SIGCONT, 10 to 100 ms running,
    and again, until stop(). Input that arrives while the process is stopped waits in its
    socket and comes in together with what follows it."""

    def __init__(self, pid, seed=None):
        # Signalled through a descriptor for the process, not its number: once the
        # program has ended and been waited for, its number can belong to another
        # process (an xdotool or an import of the test's), which must not be stopped.
        self.process = os.pidfd_open(pid)
        self.random = random.Random(seed)
        self.stopping = threading.Event()
        self.pauses = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _signal(self, number):
        try:
            signal.pidfd_send_signal(self.process, number)
            return True
        except ProcessLookupError:
            return False

    def _run(self):
        while not self.stopping.is_set():
            if not self._signal(signal.SIGSTOP):
                return
            self.pauses += 1
            self.stopping.wait(self.random.uniform(0.02, 0.2))
            if not self._signal(signal.SIGCONT):
                return
            self.stopping.wait(self.random.uniform(0.01, 0.1))

    def stop(self):
        self.stopping.set()
        self.thread.join()
        if self.process >= 0:
            self._signal(signal.SIGCONT)
            os.close(self.process)
            self.process = -1


def pauses_wanted():
    """Whether the whole-program tests pause the program at random
    (QRV150_E2E_PAUSES=1)."""
    return os.environ.get("QRV150_E2E_PAUSES", "0") == "1"


class Program:
    """The update program started from its folder on a display, in a winport root."""

    # A class default, so that subclasses which start the program their own way need not set it.
    pauser = None

    def __init__(self, executable, display, root, environment=None, own_session=False):
        env = dict(os.environ, DISPLAY=display, WINPORT_ROOT=root)
        # Built with AddressSanitizer, the program would fail its exit on the X libraries'
        # own allocations: the framework unloads those libraries before the leak check, so
        # their frames cannot even be named. Memory errors still fail the run; the program's
        # own leaks are checked where its classes run inside the test programs.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
        env.update(environment or {})
        self.env = env
        self.process = subprocess.Popen([executable], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=own_session)
        self.window = None

    def pause_at_random(self, seed=None):
        """Stops and continues the program at random from now on (see Pauser)."""
        self.pauser = Pauser(self.process.pid, seed)

    def xdotool(self, *args, timeout=10):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout).stdout.strip()

    def wait_for_window(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            found = self.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), "--name", ".")
            if found:
                self.window = found.split()[0]
                return self.window
            time.sleep(0.05)
        return None

    def title(self):
        return self.xdotool("getwindowname", self.window)

    def size(self):
        geometry = self.xdotool("getwindowgeometry", self.window)
        match = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def click(self, place):
        x, y = centre(place)
        # Press and release back to back, as a macro tool sends them: the program takes
        # them so (bench/input/return_press_trial.py --click measures it).
        self.xdotool("mousemove", "--window", self.window, str(x), str(y), "mousedown", "1", "mouseup", "1")

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.window, path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def pixels(self):
        """The window's pixels as rows of (r, g, b), or None while it cannot be read.
        Given a window that is gone, import waits for the user to click one; when the
        program has ended meanwhile that wait says nothing of the program, so it is None."""
        try:
            raw = subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"], env=self.env,
                                 capture_output=True, timeout=20).stdout
        except subprocess.TimeoutExpired:
            if self.process.poll() is not None:
                return None
            raise
        width, height = WINDOW_SIZE
        if len(raw) < width * height * 3:
            return None
        return raw, width

    def screen(self):
        """Which screen the window shows, judged by what is drawn where; None until the
        program has painted it (a window not yet painted shows whatever the server has,
        which must not pass for a screen)."""
        shot = self.pixels()
        if shot is None or not painted(*shot):
            return None
        raw, width = shot

        def yellow(place):
            x, y, w, h = place
            for row in range(y, y + h):
                for column in range(x, x + w):
                    r, g, b = raw[(row * width + column) * 3:(row * width + column) * 3 + 3]
                    if r > 200 and g > 160 and b < 90:
                        return True
            return False

        right, left, listed = (drawn(raw, width, place) for place in (RIGHT_BUTTON, LEFT_BUTTON, LIST_PLACE))
        if yellow(ICON):
            return "error"
        if right and left:
            return "language" if listed else "version"
        if listed and not right:
            return "updating"
        if right:
            return "complete"
        return "other"

    def state(self):
        """What the window shows, or how the program ended: for failure messages."""
        ended = self.process.poll()
        if ended is not None:
            return f"the program ended with status {ended}"
        return f"the window shows {self.screen() if self.window else None}"

    def wait_for_screen(self, wanted, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.screen() == wanted:
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def wait_exit(self, timeout=15):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.pauser:
            self.pauser.stop()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def start_program(executable, display, root, environment=None, timeout=30, pause=False):
    """The program started and showing its window, paused at random from its start when
    pause is true (see Pauser); the result has no window when none came within the
    time-out. Raises InstanceLockHeld when another copy of the program
    holds the single-instance lock, before the start or when ours ended at once
    because of it."""
    instancelock.wait_until_free()
    # A paused program is started in a session of its own. In the caller's process group
    # it would leave a stopped member there, and when that group is orphaned (a shell
    # that started the tests in the background leaves) the kernel sends the whole group
    # SIGHUP and SIGCONT: the program would die of it, and the server would reset.
    program = Program(executable, display, root, environment, own_session=pause)
    if pause:
        program.pause_at_random()
    if program.wait_for_window(timeout) is None and program.process.poll() == 0:
        pid = instancelock.holder()
        if pid is not None:
            raise instancelock.held_error(pid)
    return program


def make_root(folder, user_langid="0409"):
    """A winport root with every language installed and the given user language."""
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "system"), exist_ok=True)
    with open(os.path.join(root, "system", "locales"), "w") as f:
        f.write("\n".join(ALL_LOCALES) + "\n")
    with open(os.path.join(root, "system", "user-langid"), "w") as f:
        f.write(user_langid + "\n")
    return root


def install_program(folder, program, make_update_file=None, *file_options):
    """Copies the program into folder/program, with an update file unless none is made."""
    target = os.path.join(folder, "program")
    os.makedirs(target, exist_ok=True)
    copy = os.path.join(target, os.path.basename(program))
    shutil.copy2(program, copy)
    update_file = None
    if make_update_file:
        update_file = os.path.join(target, "qrv150__v105.bin")
        subprocess.run([make_update_file, *file_options, update_file], check=True, stdout=subprocess.DEVNULL)
    return copy, update_file


# The regions of the flash that an update writes, by whether the codes differ.
def written_regions(codes_differ):
    if codes_differ:
        return [(0, 0x90000), (0x90000, 0x13E000), (0x1D0000, 0x10000)]
    return [(0x90000, 0x13E000), (0x1D0000, 0x1000)]


def flash_matches(flash_path, update_file, codes_differ=True):
    with open(flash_path, "rb") as f:
        flash = f.read()
    with open(update_file, "rb") as f:
        image = f.read()
    return all(flash[a:a + n] == image[a:a + n] for a, n in written_regions(codes_differ))
