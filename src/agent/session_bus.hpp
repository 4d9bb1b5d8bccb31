#pragma once

#include <gio/gio.h>

namespace quorvin {

// A new connection of its own to the session bus (not GIO's shared one), as a separate
// process would have; nullptr when there is no session bus. The caller owns it.
GDBusConnection* new_session_bus_connection();

}  // namespace quorvin
