#!/usr/bin/env python3
"""A Wayland window for compositor tests: app id, title and optionally a colour (CSS) that
fills it, from the command line.

SIGUSR1 appends " (edited)" to the title, as an editor marking a changed document would. A
colour is for tests that check the pixels of a screenshot; a fourth argument "fullscreen" makes
the window cover its monitor, "maximized" all of it but the desktop's panels.
"""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

app_id, title = sys.argv[1], sys.argv[2]
colour = sys.argv[3] if len(sys.argv) > 3 else None
fill = sys.argv[4] if len(sys.argv) > 4 else None
# GTK sends the program name as the toplevel's app id.
GLib.set_prgname(app_id)
app = Gtk.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)


def activate(application):
    window = Gtk.ApplicationWindow(application=application, title=title)
    if colour:
        css = Gtk.CssProvider()
        css.load_from_data(("window { background: %s; }" % colour).encode())
        window.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        if fill == "fullscreen":
            window.fullscreen()
        elif fill == "maximized":
            window.maximize()
    window.show_all()

    def edited():
        window.set_title(title + " (edited)")
        return True

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, edited)


app.connect("activate", activate)
app.run([sys.argv[0]])
