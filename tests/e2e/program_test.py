"""Whole-program tests: the built update program, copied with an update file into a
folder of its own, against the simulator's controller in a private winport root, on a
private X display, driven by clicks as a user would. Each test checks what the user
sees (window title, which buttons are drawn, the exit code) and what the controller
received. The paths of the executables come from the environment (set by ctest)."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import programdriver as pd  # noqa: E402

PROGRAM = os.environ.get("QRV150_PROGRAM", "")
SIMULATOR = os.environ.get("QRV150_SIM", "")
MAKE_UPDATE_FILE = os.environ.get("QRV150_MAKE_UPDATE_FILE", "")
ENGLISH_TITLE = "Updater Program"
FRENCH_TITLE = "Programme de mise \u00e0 jour"


def segments_made_by(pid):
    """The System V shared memory segments that the process created, by id."""
    with open("/proc/sysvipc/shm") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return [row[1] for row in rows if len(row) > 4 and row[4] == str(pid)]


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qrv150-e2e-")
        self.root = pd.make_root(self.folder)
        self.display = pd.Display()
        self.started = []

    def tearDown(self):
        for thing in reversed(self.started):
            thing.stop()
        self.display.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def simulator(self, *options):
        sim = pd.Simulator(SIMULATOR, self.root, *options)
        self.started.append(sim)
        self.assertIsNotNone(sim.wait_for(r"^ready", 10), "the simulator did not start")
        return sim

    def program(self, with_update_file=True, environment=None):
        executable, self.update_file = pd.install_program(
            self.folder, PROGRAM, MAKE_UPDATE_FILE if with_update_file else None)
        try:
            program = pd.start_program(executable, self.display.name, self.root, environment,
                                       pause=pd.pauses_wanted())
        except pd.InstanceLockHeld as held:
            raise self.failureException(str(held)) from None
        self.started.append(program)
        self.assertIsNotNone(program.window, "no window; " + program.state())
        self.assert_screen(program, "language")
        return program

    def assert_screen(self, program, wanted, timeout=30, message=None):
        """Waits for the screen; a failure says what the window shows instead, and what
        the simulator said last."""
        if program.wait_for_screen(wanted, timeout):
            return
        details = [message or f"no {wanted} screen", program.state()]
        for thing in self.started:
            if isinstance(thing, pd.Simulator):
                details.append("the simulator's last lines: " + " | ".join(thing.lines[-8:]))
        self.fail("; ".join(details))

    def close_quits_at_once(self, program, button=pd.RIGHT_BUTTON):
        start = time.monotonic()
        program.click(button)
        self.assertEqual(program.wait_exit(5), 0)
        self.assertLess(time.monotonic() - start, 3)

    def test_window_and_second_start(self):
        self.root = pd.make_root(self.folder, user_langid="040C")   # a French user
        program = self.program()
        self.assertEqual(program.title(), FRENCH_TITLE)
        self.assertEqual(program.size(), pd.WINDOW_SIZE)

        start = time.monotonic()
        second = pd.Program(program.process.args[0], self.display.name, self.root)
        self.assertEqual(second.wait_exit(10), 0)
        self.assertLess(time.monotonic() - start, 5)
        windows = program.xdotool("search", "--onlyvisible", "--name", ".").split()
        self.assertEqual(windows, [program.window], "the second start showed a window")
        self.assertIsNone(program.process.poll(), "the first instance still runs")

    def test_cancel_on_the_language_screen_quits(self):
        program = self.program()
        self.close_quits_at_once(program, pd.LEFT_BUTTON)   # Cancel

    def test_killed_program_leaves_no_shared_memory(self):
        # Shared memory segments outlive a process that is killed before it removes
        # them; the program keeps none, so nothing it holds can be left behind.
        program = self.program()
        program.click(pd.RIGHT_BUTTON)            # OK: a screen painted after a change
        self.assert_screen(program, "error")
        self.assertEqual(segments_made_by(program.process.pid), [])
        program.process.kill()
        program.process.wait()
        self.assertEqual(segments_made_by(program.process.pid), [])

    def test_full_update(self):
        flash = os.path.join(self.folder, "flash.bin")
        sim = self.simulator("--updater", "--busy", "0", "--flash-out", flash)
        program = self.program()

        program.click(pd.RIGHT_BUTTON)            # OK
        self.assert_screen(program, "version")
        program.click(pd.RIGHT_BUTTON)            # Start
        self.assert_screen(program, "updating", 10, "no progress")
        self.assert_screen(program, "complete", 120, "not completed")
        self.assertIsNotNone(sim.wait_for(r"finish", 10))
        program.click(pd.RIGHT_BUTTON)            # OK quits
        self.assertEqual(program.wait_exit(10), 0)

        sim.stop()
        self.assertTrue(pd.flash_matches(flash, self.update_file), "the flash differs from the update file")
        self.assertEqual(sim.count(r"violation"), 0, "\n".join(sim.lines))

    def test_ok_without_update_file(self):
        sim = self.simulator("--updater")
        program = self.program(with_update_file=False)
        program.click(pd.RIGHT_BUTTON)
        self.assert_screen(program, "error")
        self.assertEqual(sim.count(r"update 0:"), 0, "the controller was sent something")
        program.click(pd.RIGHT_BUTTON)            # Close: the abort goes out, no wait
        self.assertEqual(program.wait_exit(5), 0)

    def test_ok_without_controller(self):
        program = self.program()
        program.click(pd.RIGHT_BUTTON)
        self.assert_screen(program, "error")
        self.close_quits_at_once(program)

    def test_controller_unplugged_during_transfer(self):
        sim = self.simulator("--updater", "--busy", "0")
        program = self.program()
        program.click(pd.RIGHT_BUTTON)
        self.assert_screen(program, "version")
        program.click(pd.RIGHT_BUTTON)
        self.assert_screen(program, "updating", 10)

        sim.send("unplug 0")
        start = time.monotonic()
        self.assert_screen(program, "error", 5)
        self.assertLess(time.monotonic() - start, 1.5)
        self.close_quits_at_once(program)
        self.assertEqual(sim.count(r"abort"), 0)

    def test_close_while_the_controller_takes_no_reports(self):
        sim = self.simulator("--updater", "--busy", "0")
        # A write then waits for the controller to take it, as on Windows.
        program = self.program(environment={"WINPORT_STRICT": "1"})
        program.click(pd.RIGHT_BUTTON)
        self.assert_screen(program, "version")

        sim.send("stall 0")
        self.assertIsNotNone(sim.wait_for(r"^ok$", 5), "the simulator did not stall")
        program.click(pd.RIGHT_BUTTON)            # Start: the erase command is held
        time.sleep(1)

        start = time.monotonic()
        program.click(pd.LEFT_BUTTON)             # Close
        self.assertEqual(program.wait_exit(5), 0)
        self.assertLess(time.monotonic() - start, 3)

    def test_language_chosen_in_the_list_changes_the_title(self):
        program = self.program()
        self.assertEqual(program.title(), ENGLISH_TITLE)
        program.click(pd.LIST_PLACE)              # opens the list
        time.sleep(0.5)
        program.xdotool("key", "Down", "Return")  # the next language: French
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and program.title() == ENGLISH_TITLE:
            time.sleep(0.05)
        self.assertEqual(program.title(), FRENCH_TITLE)


if __name__ == "__main__":
    unittest.main()
