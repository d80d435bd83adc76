"""The private display that the whole-program tests run on: a client that has connected
but not yet sent its connection set-up (a program being started, or paused by a busy
machine) keeps its connection when the last other client leaves."""

import errno
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import programdriver as pd  # noqa: E402


class DisplayTest(unittest.TestCase):
    def setUp(self):
        self.display = pd.Display()
        self.addCleanup(self.display.stop)

    def connect_without_setup(self):
        number = self.display.name.lstrip(":")
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.connect(f"/tmp/.X11-unix/X{number}")
        self.addCleanup(connection.close)
        return connection

    def test_a_connection_in_setup_outlives_the_last_client(self):
        waiting = self.connect_without_setup()
        env = dict(os.environ, DISPLAY=self.display.name)
        for _ in range(3):
            subprocess.run(["xdotool", "getmouselocation"], env=env, check=True,
                           stdout=subprocess.DEVNULL, timeout=10)
        time.sleep(0.3)
        try:
            closed = waiting.recv(1, socket.MSG_DONTWAIT) == b""
        except OSError as error:
            closed = error.errno != errno.EAGAIN
        self.assertFalse(closed, "the server closed a connection still in set-up when the last client left")


if __name__ == "__main__":
    unittest.main()
