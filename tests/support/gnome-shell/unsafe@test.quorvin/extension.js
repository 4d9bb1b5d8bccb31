// Tests only: opens org.gnome.Shell.Eval so a test can move the focus.
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
