#include "agent/session_bus.hpp"

#include "core/bus_connection.hpp"

namespace quorvin {

GDBusConnection* new_session_bus_connection() {
    return new_bus_connection(G_BUS_TYPE_SESSION);
}

}  // namespace quorvin
