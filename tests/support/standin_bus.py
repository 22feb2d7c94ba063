"""What the stand-in services of the tests share: a private bus from the environment,
a well-known name taken in turn with earlier stand-ins, "ready" on stdout once it is
owned, and an end when stdin closes, the bus goes away or --max-seconds pass."""

import argparse
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def serve(program, name, address_variable, make_service, stall_help, max_seconds):
    """Runs make_service(bus, stall) as `name` on the bus at $address_variable."""
    parser = argparse.ArgumentParser(prog=program)
    parser.add_argument("--stall", action="store_true", help=stall_help)
    parser.add_argument("--max-seconds", type=int, default=max_seconds)
    args = parser.parse_args()

    address = os.environ.get(address_variable)
    if not address:
        sys.exit(f"{program}: {address_variable} must name the private test bus")

    DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    bus = dbus.bus.BusConnection(address)
    bus.set_exit_on_disconnect(False)
    bus.add_signal_receiver(loop.quit, signal_name="Disconnected",
                            dbus_interface="org.freedesktop.DBus.Local")
    service = make_service(bus, args.stall)

    def announce(acquired=name):
        if acquired == name:
            print("ready", flush=True)
    bus.add_signal_receiver(announce, signal_name="NameAcquired",
                            dbus_interface="org.freedesktop.DBus")
    # A stand-in of an earlier test may still be leaving: queue behind it.
    bus.request_name(name, 0)

    def on_stdin(fd, condition):
        loop.quit()
        return False
    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    GLib.timeout_add_seconds(args.max_seconds, loop.quit)
    loop.run()
    if bus.get_is_connected():
        bus.release_name(name)
    del service
