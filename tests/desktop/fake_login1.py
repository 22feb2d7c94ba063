#!/usr/bin/python3
"""Stand-in for logind's Inhibit on a private test bus.

Hands out the write end of a pipe per Inhibit call and watches the read end: the
lock counts as released once every copy of the write end is closed (EOF/HUP).
Tests read what happened through org.pellwyn.TestLogin1.

Stops by itself: when its stdin closes (the test is done or gone), when the bus
goes away, or after --max-seconds at the latest.
"""

import os
import sys

import dbus
import dbus.service
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from standin_bus import serve  # noqa: E402

NAME = "org.freedesktop.login1"
PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
PROBE = "org.pellwyn.TestLogin1"


class Login1(dbus.service.Object):
    def __init__(self, bus, stall):
        super().__init__(bus, PATH)
        self.stall = stall
        self.calls = []       # (what, who, why, mode) per Inhibit call
        self.open_fds = set()  # read ends whose writers are still open
        self.waiters = []      # (count, reply) for WaitOpen
        self.stalled = []      # replies held back in stall mode

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h",
                         async_callbacks=("reply", "error"))
    def Inhibit(self, what, who, why, mode, reply, error):
        self.calls.append((str(what), str(who), str(why), str(mode)))
        if self.stall:
            self.stalled.append(reply)  # never answered: the caller must give up
            return
        read_end, write_end = os.pipe()
        self.open_fds.add(read_end)
        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT,
                          GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, self._on_lock_fd)
        handed = dbus.types.UnixFd(write_end)  # takes its own copy
        os.close(write_end)
        reply(handed)

    def _on_lock_fd(self, fd, condition):
        if condition & GLib.IO_IN and not condition & (GLib.IO_HUP | GLib.IO_ERR):
            if os.read(fd, 4096):
                return True  # a writer sent bytes; still open
        self.open_fds.discard(fd)
        os.close(fd)
        self._answer_waiters()
        return False

    def _answer_waiters(self):
        still = []
        for count, reply in self.waiters:
            if len(self.open_fds) == count:
                reply(dbus.UInt32(count))
            else:
                still.append((count, reply))
        self.waiters = still

    @dbus.service.method(PROBE, in_signature="", out_signature="a(ssss)")
    def Calls(self):
        return dbus.Array(self.calls, signature="(ssss)")

    @dbus.service.method(PROBE, in_signature="", out_signature="u")
    def OpenCount(self):
        return dbus.UInt32(len(self.open_fds))

    @dbus.service.method(PROBE, in_signature="u", out_signature="u",
                         async_callbacks=("reply", "error"))
    def WaitOpen(self, count, reply, error):
        """Answers once exactly `count` locks are open."""
        self.waiters.append((int(count), reply))
        self._answer_waiters()


def main():
    serve("fake_login1", NAME, "DBUS_SYSTEM_BUS_ADDRESS", Login1, "never answer Inhibit", 120)


if __name__ == "__main__":
    main()
