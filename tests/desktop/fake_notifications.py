#!/usr/bin/python3
"""Stand-in for a desktop's notification server on a private test bus.

Owns org.freedesktop.Notifications and records every Notify call. Tests read what
happened through org.pellwyn.TestNotifications on the same object.

Stops by itself: when its stdin closes (the test is done or gone), when the bus
goes away, or after --max-seconds at the latest.
"""

import os
import sys

import dbus
import dbus.service

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from standin_bus import serve  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
PROBE = "org.pellwyn.TestNotifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, stall):
        super().__init__(bus, PATH)
        self.stall = stall
        self.notices = []  # (app_name, app_icon, summary, body, sound-name) per Notify
        self.waiters = []  # (count, reply) for WaitCount
        self.stalled = []  # replies held back in stall mode

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout, reply, error):
        sound = hints.get("sound-name", "")
        self.notices.append((str(app_name), str(app_icon), str(summary), str(body), str(sound)))
        if self.stall:
            self.stalled.append(reply)  # never answered: the caller must not wait for it
        else:
            reply(dbus.UInt32(len(self.notices)))
        self._answer_waiters()

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body", "sound"], signature="s")

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("pellwyn-test", "Pellwyn", "1", "1.2")

    def _answer_waiters(self):
        still = []
        for count, reply in self.waiters:
            if len(self.notices) >= count:
                reply(dbus.UInt32(len(self.notices)))
            else:
                still.append((count, reply))
        self.waiters = still

    @dbus.service.method(PROBE, in_signature="", out_signature="a(sssss)")
    def Notices(self):
        return dbus.Array(self.notices, signature="(sssss)")

    @dbus.service.method(PROBE, in_signature="u", out_signature="u",
                         async_callbacks=("reply", "error"))
    def WaitCount(self, count, reply, error):
        """Answers once at least `count` notifications came, with how many did."""
        self.waiters.append((int(count), reply))
        self._answer_waiters()


def main():
    serve("fake_notifications", NAME, "DBUS_SESSION_BUS_ADDRESS", Notifications, "never answer Notify", 300)


if __name__ == "__main__":
    main()
