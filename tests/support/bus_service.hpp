#pragma once

#include <gio/gio.h>

#include <string>
#include <thread>
#include <vector>

namespace quorvin::testing {

// A stand-in service for tests: owns `name` on a connection of its own to the session bus (or
// the bus at `address`) and serves the given objects from its own thread until destroyed, like
// another process would.
class BusService {
  public:
    struct Object {
        const char* path;
        const char* introspection_xml;  // one interface
        GDBusInterfaceVTable vtable;
        void* user_data;
    };

    BusService(std::string name, std::vector<Object> objects, std::string address = {});
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // False when the name could not be taken (no bus, or another owner).
    bool serving() const { return serving_; }
    // For calls made from the test's own thread.
    GDBusConnection* connection() const { return connection_; }

  private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::vector<Object> objects_;
    std::thread thread_;
    bool serving_ = false;
};

}  // namespace quorvin::testing
