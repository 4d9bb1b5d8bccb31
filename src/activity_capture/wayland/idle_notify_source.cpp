#include "activity_capture/wayland/idle_notify_source.hpp"

#include <wayland-client.h>

#include <functional>
#include <mutex>

#include "activity_capture/wayland/wayland_connection.hpp"
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace quorvin::activity::wayland {
namespace {

using Steady = std::chrono::steady_clock;

// When the last input happened, as far as the two events tell; written on the event thread.
struct IdleSince {
    std::mutex mutex;
    std::optional<Steady::time_point> since;
};

IdleSince& idle(void* data) {
    return *static_cast<IdleSince*>(data);
}
void idled(void* data) {
    std::lock_guard lock(idle(data).mutex);
    idle(data).since = Steady::now() - idle_notice;
}
void resumed(void* data) {
    std::lock_guard lock(idle(data).mutex);
    idle(data).since.reset();
}

const ext_idle_notification_v1_listener ext_listener = {
    .idled = [](void* data, ext_idle_notification_v1*) { idled(data); },
    .resumed = [](void* data, ext_idle_notification_v1*) { resumed(data); },
};
const org_kde_kwin_idle_timeout_listener kde_listener = {
    .idle = [](void* data, org_kde_kwin_idle_timeout*) { idled(data); },
    .resumed = [](void* data, org_kde_kwin_idle_timeout*) { resumed(data); },
};

// The same for both protocols: a seat, one notification object and its two events.
class IdleNotifySource final : public IdleSource {
  public:
    explicit IdleNotifySource(std::unique_ptr<WaylandConnection> connection)
        : connection_(std::move(connection)) {}
    ~IdleNotifySource() override {
        connection_->stop();
        for (auto& release : releases_)
            release();
    }
    IdleNotifySource(const IdleNotifySource&) = delete;
    IdleNotifySource& operator=(const IdleNotifySource&) = delete;

    WaylandConnection& connection() { return *connection_; }
    IdleSince& state() { return since_; }
    // Proxies to destroy, in this order, once the event thread has ended.
    void on_release(std::function<void()> release) { releases_.push_back(std::move(release)); }

    Result<std::uint64_t> idle_ms() override {
        if (connection_->broken())
            return fail("the compositor connection was lost");
        std::lock_guard lock(since_.mutex);
        if (!since_.since)
            return 0;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - *since_.since)
                .count());
    }

  private:
    IdleSince since_;
    std::vector<std::function<void()>> releases_;
    std::unique_ptr<WaylandConnection> connection_;
};

// Connects, binds the seat and `notifier` and lets `subscribe` ask for the notification.
Result<std::unique_ptr<IdleSource>> open_idle_source(
    const std::optional<std::string>& socket, const wl_interface& notifier,
    const std::function<void(IdleNotifySource&, void* notifier, wl_seat* seat)>& subscribe) {
    auto connection = WaylandConnection::connect(socket);
    if (!connection)
        return std::unexpected(connection.error());
    const auto global = (*connection)->find(notifier.name);
    if (!global)
        return fail("the compositor does not offer {}", notifier.name);
    const auto seat_global = (*connection)->find(wl_seat_interface.name);
    if (!seat_global)
        return fail("the compositor offers no seat");
    auto source = std::make_unique<IdleNotifySource>(std::move(*connection));
    auto* seat =
        static_cast<wl_seat*>(source->connection().bind(*seat_global, &wl_seat_interface, 1));
    void* bound = source->connection().bind(*global, &notifier, 1);
    subscribe(*source, bound, seat);
    source->on_release([seat] { wl_seat_destroy(seat); });
    if (auto done = source->connection().roundtrip(); !done)
        return std::unexpected(done.error());
    if (auto started = source->connection().start(); !started)
        return std::unexpected(started.error());
    return source;
}

}  // namespace

Result<std::unique_ptr<IdleSource>> open_ext_idle_source(const std::optional<std::string>& socket) {
    return open_idle_source(
        socket, ext_idle_notifier_v1_interface,
        [](IdleNotifySource& source, void* bound, wl_seat* seat) {
            auto* notifier = static_cast<ext_idle_notifier_v1*>(bound);
            auto* notification = ext_idle_notifier_v1_get_idle_notification(
                notifier, static_cast<std::uint32_t>(idle_notice.count()), seat);
            ext_idle_notification_v1_add_listener(notification, &ext_listener, &source.state());
            source.on_release([notification] { ext_idle_notification_v1_destroy(notification); });
            source.on_release([notifier] { ext_idle_notifier_v1_destroy(notifier); });
        });
}

Result<std::unique_ptr<IdleSource>> open_kde_idle_source(const std::optional<std::string>& socket) {
    return open_idle_source(
        socket, org_kde_kwin_idle_interface,
        [](IdleNotifySource& source, void* bound, wl_seat* seat) {
            auto* manager = static_cast<org_kde_kwin_idle*>(bound);
            auto* timeout = org_kde_kwin_idle_get_idle_timeout(
                manager, seat, static_cast<std::uint32_t>(idle_notice.count()));
            org_kde_kwin_idle_timeout_add_listener(timeout, &kde_listener, &source.state());
            source.on_release([timeout] { org_kde_kwin_idle_timeout_release(timeout); });
            source.on_release([manager] { org_kde_kwin_idle_destroy(manager); });
        });
}

}  // namespace quorvin::activity::wayland
