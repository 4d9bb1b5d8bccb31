#pragma once

namespace quorvin::activity {

// Xlib connections of this subsystem live on several threads (listener, capture loop,
// screenshot loop) next to the GUI's own; Xlib must run in its thread-safe mode.
void ensure_xlib_threads();

}  // namespace quorvin::activity
