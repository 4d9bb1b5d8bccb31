// Tells the Quorvin desktop agent which window has the focus: its application id and title,
// on the session bus, to callers of the same user only. Nothing is sent anywhere; the agent
// asks when it samples.
//
// GNOME Shell 43/44 load extensions as scripts and 45 and later as ES modules, and one file
// cannot be both: this body goes into each form (extension.js.in of the two folders) at build
// time, between the form's imports and its entry point. It uses Gio and GLib.

const BUS_NAME = 'com.quorvin.DesktopAgent.Focus';
const OBJECT_PATH = '/com/quorvin/DesktopAgent/Focus';
const IFACE = `<node>
  <interface name="com.quorvin.DesktopAgent.Focus">
    <method name="Focused">
      <arg name="app_id" type="s" direction="out"/>
      <arg name="title" type="s" direction="out"/>
    </method>
  </interface>
</node>`;

const ownUid = Gio.Credentials.new().get_unix_user();

function focused() {
    const window = global.display.focus_window;
    if (!window)
        return ['', ''];
    return [window.get_wm_class() ?? '', window.get_title() ?? ''];
}

class FocusService {
    constructor() {
        // Unique bus names are never reused while the bus runs: one check per caller.
        this._sameUser = new Set();
    }

    // Answers only after the bus says the caller runs as this user: a session bus may be
    // reachable by other users where its policy allows it.
    FocusedAsync(_params, invocation) {
        const sender = invocation.get_sender();
        if (this._sameUser.has(sender)) {
            invocation.return_value(new GLib.Variant('(ss)', focused()));
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixUser',
            new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                try {
                    const [uid] = bus.call_finish(result).deepUnpack();
                    if (uid !== ownUid) {
                        invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                            'only the session user may read the focused window');
                        return;
                    }
                    this._sameUser.add(sender);
                    invocation.return_value(new GLib.Variant('(ss)', focused()));
                } catch (e) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', e.message);
                }
            });
    }
}

// What both forms of the extension do when GNOME Shell enables and disables them.
class FocusExtension {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(IFACE, new FocusService());
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
    }
}
