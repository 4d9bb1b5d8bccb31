#include <gio/gio.h>

#include "sync/connectivity.hpp"

namespace quorvin {
namespace {

class GioConnectivitySource final : public ConnectivitySource {
  public:
    ConnectivityAnswer query() override {
        // GIO owns the default monitor for the life of the process; it picks NetworkManager
        // when that runs and the kernel's netlink routes otherwise.
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        if (monitor == nullptr)
            return ConnectivityAnswer::unknown;
        if (!g_network_monitor_get_network_available(monitor))
            return ConnectivityAnswer::offline;
        switch (g_network_monitor_get_connectivity(monitor)) {
            case G_NETWORK_CONNECTIVITY_FULL:
                return ConnectivityAnswer::online;
            case G_NETWORK_CONNECTIVITY_LOCAL:
                return ConnectivityAnswer::offline;
            case G_NETWORK_CONNECTIVITY_LIMITED:
            case G_NETWORK_CONNECTIVITY_PORTAL:
                break;
        }
        return ConnectivityAnswer::unknown;
    }
};

}  // namespace

std::shared_ptr<ConnectivitySource> desktop_connectivity_source() {
    return std::make_shared<GioConnectivitySource>();
}

}  // namespace quorvin
