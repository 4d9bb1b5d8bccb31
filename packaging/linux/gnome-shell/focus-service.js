// Tells the Quorvin desktop agent which window has the focus (its application id and title),
// takes the screenshots the agent asks for and counts key and pointer events, on the session
// bus, to callers of the same user only. Nothing is sent anywhere and nothing is kept: the agent
// asks when it samples, a screenshot goes into the file descriptor the agent passes, and input
// is handed over as two numbers, never which key or where.
//
// GNOME Shell 43/44 load extensions as scripts and 45 and later as ES modules, and one file
// cannot be both: this body goes into each form (extension.js.in of the two folders) at build
// time, between the form's imports and its entry point. It uses Gio, GLib, Clutter, Meta and
// Shell, and FdOutputStream (an output stream on a file descriptor).

const BUS_NAME = 'com.quorvin.DesktopAgent.Focus';
const OBJECT_PATH = '/com/quorvin/DesktopAgent/Focus';
const IFACE = `<node>
  <interface name="com.quorvin.DesktopAgent.Focus">
    <method name="Focused">
      <arg name="app_id" type="s" direction="out"/>
      <arg name="title" type="s" direction="out"/>
    </method>
    <method name="Monitors">
      <arg name="monitors" type="a(sbiiuu)" direction="out"/>
    </method>
    <method name="Screenshot">
      <arg name="monitor" type="u" direction="in"/>
      <arg name="image" type="h" direction="in"/>
      <arg name="width" type="u" direction="out"/>
      <arg name="height" type="u" direction="out"/>
      <arg name="stride" type="u" direction="out"/>
      <arg name="format" type="s" direction="out"/>
    </method>
    <method name="InputCounts">
      <arg name="keys" type="t" direction="out"/>
      <arg name="pointer" type="t" direction="out"/>
    </method>
  </interface>
</node>`;
const DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const FAILED = 'org.freedesktop.DBus.Error.Failed';

const ownUid = Gio.Credentials.new().get_unix_user();

function focused() {
    const window = global.display.focus_window;
    if (!window)
        return ['', ''];
    return [window.get_wm_class() ?? '', window.get_title() ?? ''];
}

function monitorGeometries() {
    const out = [];
    for (let i = 0; i < global.display.get_n_monitors(); i++)
        out.push(global.display.get_monitor_geometry(i));
    return out;
}

// Mutter's connector names ("DP-1", "Meta-0") by each logical monitor's position, which the
// Shell's own objects do not carry; read again whenever the monitors change.
class ConnectorNames {
    constructor() {
        this._names = new Map();
        this._manager = global.backend.get_monitor_manager();
        this._changed = this._manager.connect('monitors-changed', () => this._read());
        // Extensions are enabled before Mutter's interface is on the bus.
        this._watch = Gio.bus_watch_name_on_connection(Gio.DBus.session,
            'org.gnome.Mutter.DisplayConfig', Gio.BusNameWatcherFlags.NONE, () => this._read(),
            null);
    }

    // The connector of the monitor at `geometry`; its place in the list until Mutter has said.
    name(geometry, index) {
        return this._names.get(`${geometry.x},${geometry.y}`) ?? `monitor-${index}`;
    }

    _read() {
        Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig',
            '/org/gnome/Mutter/DisplayConfig', 'org.gnome.Mutter.DisplayConfig',
            'GetCurrentState', null, null, Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                try {
                    const [, , logical] = bus.call_finish(result).deepUnpack();
                    this._names = new Map(logical.filter(([, , , , , monitors]) => monitors.length)
                        .map(([x, y, , , , monitors]) => [`${x},${y}`, monitors[0][0]]));
                } catch (e) {
                    // Positional names stay.
                }
            });
    }

    destroy() {
        this._manager.disconnect(this._changed);
        Gio.bus_unwatch_name(this._watch);
    }
}

// Counts key presses and pointer events (moves, button presses) while its reader is on the bus.
// Mutter hands a focused window's input to the window before an extension's event filter sees
// it (GNOME Shell 43: nothing, 48: pointer moves only), so the counts come from what Mutter
// reports for every event: the idle monitor's "user active" (each input event), the cursor
// tracker's moves and the pointer buttons held. What is neither a move nor a button is a key
// press or release; they come in pairs. Which key, and where, is never looked at.
const BUTTONS = Clutter.ModifierType.BUTTON1_MASK | Clutter.ModifierType.BUTTON2_MASK |
    Clutter.ModifierType.BUTTON3_MASK | Clutter.ModifierType.BUTTON4_MASK |
    Clutter.ModifierType.BUTTON5_MASK;

class InputCounter {
    constructor() {
        this._reader = null;
        this._watch = 0;
    }

    // The counts since the last take. The first take starts counting, until `reader` leaves.
    take(reader) {
        if (!this._reader)
            this._start();
        if (reader !== this._reader) {
            if (this._watch)
                Gio.bus_unwatch_name(this._watch);
            this._reader = reader;
            this._watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, reader,
                Gio.BusNameWatcherFlags.NONE, null, () => this.stop());
        }
        // Totals since the start, so that a move whose two reports straddle a take is still
        // counted once, as a move.
        const keyEvents = this._events - this._moves - this._presses - this._releases;
        const keys = Math.max(0, Math.floor(keyEvents / 2));
        const pointer = this._moves + this._presses;
        const counts = [keys - this._keysGiven, pointer - this._pointerGiven];
        this._keysGiven = keys;
        this._pointerGiven = pointer;
        return counts.map(n => Math.max(0, n));
    }

    _start() {
        this._events = this._moves = this._presses = this._releases = 0;
        this._keysGiven = this._pointerGiven = 0;
        this._held = 0;
        const backend = global.backend;
        this._tracker = backend.get_cursor_tracker?.() ??
            Meta.CursorTracker.get_for_display(global.display);
        this._moved = this._tracker.connect('position-invalidated', () => this._moves++);
        this._idle = backend.get_core_idle_monitor();
        this._arm();
    }

    // A "user active" watch fires once: armed again for the next event.
    _arm() {
        this._activeWatch = this._idle.add_user_active_watch(() => {
            this._events++;
            const held = global.get_pointer()[2] & BUTTONS;
            if (held & ~this._held)
                this._presses++;
            else if (this._held & ~held)
                this._releases++;
            this._held = held;
            this._arm();
        });
    }

    stop() {
        if (!this._reader)
            return;
        this._idle.remove_watch(this._activeWatch);
        this._tracker.disconnect(this._moved);
        Gio.bus_unwatch_name(this._watch);
        this._reader = null;
        this._watch = 0;
        this._tracker = this._idle = null;
    }
}

class FocusService {
    constructor(input, names) {
        // Unique bus names are never reused while the bus runs: one check per caller.
        this._sameUser = new Set();
        this._input = input;
        this._names = names;
    }

    // Runs `answer` only after the bus says the caller runs as this user: a session bus may be
    // reachable by other users where its policy allows it.
    _forSameUser(invocation, what, answer) {
        const sender = invocation.get_sender();
        const run = () => {
            try {
                answer();
            } catch (e) {
                invocation.return_dbus_error(FAILED, e.message);
            }
        };
        if (this._sameUser.has(sender)) {
            run();
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixUser',
            new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                let uid;
                try {
                    [uid] = bus.call_finish(result).deepUnpack();
                } catch (e) {
                    invocation.return_dbus_error(FAILED, e.message);
                    return;
                }
                if (uid !== ownUid) {
                    invocation.return_dbus_error(DENIED, `only the session user may ${what}`);
                    return;
                }
                this._sameUser.add(sender);
                run();
            });
    }

    FocusedAsync(_params, invocation) {
        this._forSameUser(invocation, 'read the focused window', () =>
            invocation.return_value(new GLib.Variant('(ss)', focused())));
    }

    MonitorsAsync(_params, invocation) {
        this._forSameUser(invocation, 'list the monitors', () => {
            const primary = global.display.get_primary_monitor();
            const monitors = monitorGeometries().map((g, i) =>
                [this._names.name(g, i), i === primary, g.x, g.y, g.width, g.height]);
            invocation.return_value(new GLib.Variant('(a(sbiiuu))', [monitors]));
        });
    }

    // The monitor's image as the Shell encodes it (PNG: the Shell gives scripts no way to its
    // raw pixels), written into the caller's descriptor and closed before the answer.
    ScreenshotAsync([monitor, handle], invocation) {
        this._forSameUser(invocation, 'take screenshots', () => {
            const fds = invocation.get_message().get_unix_fd_list();
            if (!fds)
                throw new Error('no file descriptor came with the call');
            const stream = new FdOutputStream({fd: fds.get(handle), close_fd: true});
            const area = monitorGeometries()[monitor];
            if (!area) {
                stream.close(null);
                throw new Error(`no monitor ${monitor}`);
            }
            new Shell.Screenshot().screenshot_area(area.x, area.y, area.width, area.height,
                stream, (shot, result) => {
                    try {
                        const [, taken] = shot.screenshot_area_finish(result);
                        stream.close(null);
                        invocation.return_value(new GLib.Variant('(uuus)',
                            [taken.width, taken.height, 0, 'png']));
                    } catch (e) {
                        stream.close(null);
                        invocation.return_dbus_error(FAILED, e.message);
                    }
                });
        });
    }

    InputCountsAsync(_params, invocation) {
        this._forSameUser(invocation, 'count input', () =>
            invocation.return_value(new GLib.Variant('(tt)', this._input.take(invocation.get_sender()))));
    }
}

// What both forms of the extension do when GNOME Shell enables and disables them.
class FocusExtension {
    enable() {
        this._input = new InputCounter();
        this._names = new ConnectorNames();
        this._object = Gio.DBusExportedObject.wrapJSObject(IFACE,
            new FocusService(this._input, this._names));
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
        this._input.stop();
        this._input = null;
        this._names.destroy();
        this._names = null;
    }
}
