#!/usr/bin/env python3
"""Return press trial: whether the update program loses a Return that a macro tool or a
remote desktop sends as a press and a release back to back, while the program is short
of CPU time.

Each run starts the program without a controller on a private Xvfb display, waits until
it has painted its language screen (and --settle seconds more), sends Return as one
press and one release (held --hold milliseconds, 0: back to back) through the X test
extension to the window that has the focus, and waits for the not-connected error
screen; then one more Return on that screen, which must end the program (Close). A
press counts as lost when its screen stays. The program and --load busy loops share one
CPU (--cpu), so that the press and its release can both wait before the program looks
at the press; the X server and the driver run elsewhere.

It starts the real program many times: run it under flock /tmp/qrv150-program.flock.

With --click the same is done with mouse clicks on the button that Return answers.
With --pause the program is stopped and continued at random from its start (SIGSTOP,
20 to 200 ms, SIGCONT, 10 to 100 ms, and again), as a busy or freshly booted machine
pauses its processes; --load 0 then leaves out the busy loops.
The exit status is 1 when a press was lost.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "e2e"))
import programdriver as pd  # noqa: E402


def on_cpu(cpu, start):
    """What start() returns, with every process it starts bound to one CPU."""
    everywhere = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpu})
    try:
        return start()
    finally:
        os.sched_setaffinity(0, everywhere)


def press(program, args):
    """Return, or with --click a click on the screen's right button (the default one)."""
    hold = ["sleep", f"{args.hold / 1000:.3f}"] if args.hold > 0 else []
    if args.click:
        x, y = pd.centre(pd.RIGHT_BUTTON)
        program.xdotool("mousemove", "--window", program.window, str(x), str(y),
                        "mousedown", "1", *hold, "mouseup", "1")
    else:
        program.xdotool("keydown", "Return", *hold, "keyup", "Return")


def one_run(args, display, executable, root):
    """(presses, lost) of one program: Return on the language screen, then on the
    not-connected screen."""
    try:
        program = on_cpu(args.cpu, lambda: pd.start_program(executable, display.name, root, pause=args.pause))
    except pd.InstanceLockHeld as held:
        sys.exit(f"return_press_trial: {held}")
    try:
        if program.window is None or not program.wait_for_screen("language", 60):
            sys.exit(f"return_press_trial: the program showed no language screen; {program.state()}")
        time.sleep(args.settle)
        press(program, args)
        if not program.wait_for_screen("error", args.wait):
            return 1, 1
        time.sleep(args.settle)
        press(program, args)
        return 2, 0 if program.wait_exit(args.wait) == 0 else 1
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=100, help="program starts (two presses each)")
    parser.add_argument("--load", type=int, default=3, help="busy loops beside the program")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)), help="the CPU they share")
    parser.add_argument("--hold", type=float, default=0, help="milliseconds between press and release")
    parser.add_argument("--click", action="store_true", help="mouse clicks instead of Return")
    parser.add_argument("--pause", action="store_true", help="stop and continue the program at random")
    parser.add_argument("--settle", type=float, default=0.3, help="seconds from the screen to the press")
    parser.add_argument("--wait", type=float, default=10, help="seconds a press has to change the screen")
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build", "default"))
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    folder = tempfile.mkdtemp(prefix="qrv150-return-")
    display = pd.Display()
    load = on_cpu(args.cpu, lambda: [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                                     for _ in range(args.load)])
    presses = lost = 0
    try:
        root = pd.make_root(folder)
        executable, _ = pd.install_program(folder, os.path.join(build, "updater", "QRV150UpdateProgram"),
                                           os.path.join(build, "sim", "updatefile", "make-update-file"))
        started = time.monotonic()
        for run in range(args.runs):
            run_presses, run_lost = one_run(args, display, executable, root)
            presses += run_presses
            lost += run_lost
            if run_lost:
                print(f"run {run + 1}: press {run_presses} lost", flush=True)
        print(f"{args.runs} runs, {'clicks' if args.click else 'Return'}, {args.load} busy loops on CPU {args.cpu}, "
              f"hold {args.hold:g} ms, {'random pauses, ' if args.pause else ''}"
              f"settle {args.settle:g} s: {presses} presses, {lost} lost "
              f"({time.monotonic() - started:.0f} s)")
    finally:
        for loop in load:
            loop.kill()
            loop.wait()
        display.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())
