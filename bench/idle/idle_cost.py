#!/usr/bin/env python3
"""Idle cost of the update program: with the version screen shown (the worker waits
there for Start), the program's CPU use over a
window of seconds, the X server's beside it, the program's peak resident memory, and
a checksum of the window's pixels at the start and the end of the window (they must
not change).

  idle_cost.py [--seconds N] [--build DIR]      (default 10 s, build/default)
"""

import argparse
import hashlib
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "e2e"))
import programdriver as pd  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks   # utime + stime


def thread_cpu_seconds(pid):
    """CPU seconds of each thread, by name (threads of one name added up)."""
    ticks = os.sysconf("SC_CLK_TCK")
    by_name = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except FileNotFoundError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        by_name[name] = by_name.get(name, 0) + (int(fields[11]) + int(fields[12])) / ticks
    return by_name


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build", "default"))
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    program_path = os.path.join(build, "updater", "QRV150UpdateProgram")
    sim_path = os.path.join(build, "sim", "device", "qrv150-sim")
    maker = os.path.join(build, "sim", "updatefile", "make-update-file")

    folder = tempfile.mkdtemp(prefix="qrv150-idle-")
    root = pd.make_root(folder)
    display = pd.Display()
    sim = program = None
    try:
        sim = pd.Simulator(sim_path, root, "--updater")
        sim.wait_for(r"^ready", 10)
        executable, _ = pd.install_program(folder, program_path, maker)
        try:
            program = pd.start_program(executable, display.name, root)
        except pd.InstanceLockHeld as held:
            sys.exit(f"idle_cost: {held}")
        if not program.window or not program.wait_for_screen("language"):
            sys.exit("idle_cost: the program showed no language screen")
        program.click(pd.RIGHT_BUTTON)
        if not program.wait_for_screen("version"):
            sys.exit("idle_cost: no version screen")
        time.sleep(1)

        first = hashlib.sha1(program.pixels()[0]).hexdigest()[:12]
        threads0 = thread_cpu_seconds(program.process.pid)
        cpu0, x0, t0 = cpu_seconds(program.process.pid), cpu_seconds(display.process.pid), time.monotonic()
        time.sleep(args.seconds)
        cpu1, x1, t1 = cpu_seconds(program.process.pid), cpu_seconds(display.process.pid), time.monotonic()
        threads1 = thread_cpu_seconds(program.process.pid)
        last = hashlib.sha1(program.pixels()[0]).hexdigest()[:12]

        elapsed = t1 - t0
        print(f"version screen shown for {elapsed:.1f} s")
        print(f"  program CPU: {100 * (cpu1 - cpu0) / elapsed:.2f} % of one core (target at most 2 %)")
        for name in sorted(threads1):
            share = 100 * (threads1[name] - threads0.get(name, 0)) / elapsed
            if share > 0:
                print(f"    thread {name}: {share:.2f} %")
        print(f"  X server CPU: {100 * (x1 - x0) / elapsed:.2f} % of one core")
        print(f"  program peak resident memory: {peak_rss_kib(program.process.pid)} KiB")
        print(f"  pixels: {first} at the start, {last} at the end ({'same' if first == last else 'CHANGED'})")
    finally:
        for thing in (program, sim):
            if thing:
                thing.stop()
        display.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
