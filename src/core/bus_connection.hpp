#pragma once

#include <gio/gio.h>

#include <string>

namespace quorvin {

// A new connection of its own to a message bus (not GIO's shared one), as a separate process
// would have: its signals arrive on the context of the thread that subscribes. nullptr when the
// bus cannot be reached, with the reason in `why` when given. The caller owns it.
GDBusConnection* new_bus_connection(GBusType type, std::string* why = nullptr);
// The same for the bus at `address` ("unix:path=...").
GDBusConnection* new_bus_connection_at(const std::string& address, std::string* why = nullptr);

}  // namespace quorvin
