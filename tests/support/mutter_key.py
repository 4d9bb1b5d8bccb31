#!/usr/bin/env python3
"""Presses and releases Shift, and moves the pointer, through Mutter's RemoteDesktop interface.

usage: mutter_key.py [PRESSES [MOVES]]  (one press and no move by default)
A remote-desktop session dies with the bus connection that created it, so the whole exchange
runs in this one process.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, args=None, reply=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE,
                         5000, None)


(session,) = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                  "CreateSession", reply="(o)").unpack()
session_interface = "org.gnome.Mutter.RemoteDesktop.Session"
call(session, session_interface, "Start")
presses = int(sys.argv[1]) if len(sys.argv) > 1 else 1
moves = int(sys.argv[2]) if len(sys.argv) > 2 else 0
for _ in range(presses):
    for pressed in (True, False):
        call(session, session_interface, "NotifyKeyboardKeycode",
             GLib.Variant("(ub)", (42, pressed)))  # KEY_LEFTSHIFT
for _ in range(moves):
    call(session, session_interface, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (3, 2)))
call(session, session_interface, "Stop")
