#!/usr/bin/env python3
"""A HID device written only from the root format and device protocol of the
stand-in platform: 64-byte vendor input and output reports without report IDs.
Every output report it receives goes back out as an input report to each
connection opened for reading.

Usage: outside_device.py NODE
The root is $WINPORT_ROOT, or ${XDG_RUNTIME_DIR:-/tmp}/winport.
Standard output gets one line per event: "plugged", "connected", "access N",
"closed", "unplugged". A line "unplug" on standard input, or its end, unplugs
the device and ends the program.
"""

import os
import select
import socket
import sys

VENDOR, PRODUCT, VERSION = 0xF00D, 0x0042, 0x0107
INSTANCE = "5&aa11bb22&0&0001"
HID_PATH = "\\\\?\\hid#vid_%04x&pid_%04x#%s#{4d1e55b2-f16f-11cf-88cb-001111000030}" % (VENDOR, PRODUCT, INSTANCE)
USB_PATH = "\\\\?\\usb#vid_%04x&pid_%04x#OUTSIDE1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}" % (VENDOR, PRODUCT)
HARDWARE_IDS = ["USB\\VID_%04X&PID_%04X&REV_%04X" % (VENDOR, PRODUCT, VERSION),
                "USB\\VID_%04X&PID_%04X" % (VENDOR, PRODUCT)]

# Short items: prefix byte = tag << 4 | type << 2 | size code.
REPORT_DESCRIPTOR = bytes([
    0x06, 0x00, 0xFF,  # Usage Page (global, 2 bytes): vendor defined 0xFF00
    0x09, 0x01,        # Usage (local): 1
    0xA1, 0x01,        # Collection: application
    0x75, 0x08,        #   Report Size: 8 bits
    0x95, 0x40,        #   Report Count: 64
    0x15, 0x00,        #   Logical Minimum: 0
    0x26, 0xFF, 0x00,  #   Logical Maximum: 255
    0x09, 0x20,        #   Usage: 0x20
    0x81, 0x02,        #   Input: data, variable, absolute
    0x09, 0x21,        #   Usage: 0x21
    0x91, 0x02,        #   Output: data, variable, absolute
    0xC0,              # End Collection
])
REPORT_LENGTH = 65  # a report ID byte of 0, then 64 data bytes

READ, WRITE = 1, 2


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def root_folder():
    root = os.environ.get("WINPORT_ROOT")
    if root:
        return root
    return os.path.join(os.environ.get("XDG_RUNTIME_DIR") or "/tmp", "winport")


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def plug(node):
    """Files first, the listening socket, then `present` last."""
    hid = os.path.join(node, "hid")
    os.makedirs(hid, exist_ok=True)
    write_file(os.path.join(node, "hardware-ids"), "".join(i + "\n" for i in HARDWARE_IDS).encode())
    write_file(os.path.join(node, "usb-path"), (USB_PATH + "\n").encode())
    write_file(os.path.join(hid, "path"), (HID_PATH + "\n").encode())
    write_file(os.path.join(hid, "attributes"), ("%04X %04X %04X\n" % (VENDOR, PRODUCT, VERSION)).encode())
    write_file(os.path.join(hid, "report-descriptor"), REPORT_DESCRIPTOR)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(os.path.join(hid, "socket"))
    listener.listen(16)
    write_file(os.path.join(node, "present"), b"")
    return listener


def unplug(node, listener, connections):
    """`present` first, then the connections, then the socket."""
    os.remove(os.path.join(node, "present"))
    for connection in connections:
        connection.close()
    connections.clear()
    listener.close()
    os.remove(os.path.join(node, "hid", "socket"))


def send_to_readers(connections, report):
    for connection, access in connections.items():
        if access is not None and access & READ:
            try:
                connection.send(report, socket.MSG_DONTWAIT)
            except (BlockingIOError, ConnectionError):
                pass  # a full reader misses the report


def serve(node, listener):
    connections = {}  # socket -> access flags, None until the first message
    stdin = sys.stdin.buffer
    while True:
        ready, _, _ = select.select([stdin, listener] + list(connections), [], [])
        if stdin in ready:
            line = stdin.readline()
            if not line or line.strip() == b"unplug":
                unplug(node, listener, connections)
                say("unplugged")
                return
        if listener in ready:
            connection, _ = listener.accept()
            connections[connection] = None
            say("connected")
        for connection in [c for c in ready if c in connections]:
            try:
                message = connection.recv(65536)
            except ConnectionError:
                message = b""
            if not message:
                del connections[connection]
                connection.close()
                say("closed")
            elif connections[connection] is None:
                connections[connection] = message[0]
                say("access %d" % message[0])
            elif connections[connection] & WRITE and len(message) == REPORT_LENGTH:
                send_to_readers(connections, message)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: outside_device.py NODE\n")
        return 2
    node = os.path.join(root_folder(), "devices", sys.argv[1])
    listener = plug(node)
    say("plugged")
    serve(node, listener)
    return 0


if __name__ == "__main__":
    sys.exit(main())
