// GLib's own locks are futex-based and invisible to ThreadSanitizer, so every hand-over between
// the caller and GDBus's worker thread looks like a race inside GLib. Reports that pass through
// GLib, GIO or libsecret are dropped; the token store keeps no shared state of its own.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libsecret-1.so\n";
}
