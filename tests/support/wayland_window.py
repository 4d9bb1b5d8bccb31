#!/usr/bin/env python3
"""A Wayland window for compositor tests: app id and title from the command line."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

app_id, title = sys.argv[1], sys.argv[2]
# GTK sends the program name as the toplevel's app id.
GLib.set_prgname(app_id)
app = Gtk.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)
app.connect("activate", lambda a: Gtk.ApplicationWindow(application=a, title=title).show_all())
app.run([sys.argv[0]])
