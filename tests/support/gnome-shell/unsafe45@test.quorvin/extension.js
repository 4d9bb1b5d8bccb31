// Tests only: opens org.gnome.Shell.Eval so a test can move the focus (GNOME Shell 45 and later).
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class UnsafeMode extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
