#include "activity_capture/wayland/wayland_connection.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace quorvin::activity::wayland {
namespace {

const wl_registry_listener registry_listener = {
    .global =
        [](void* data, wl_registry*, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            static_cast<std::vector<WaylandConnection::Global>*>(data)->push_back(
                {name, interface, version});
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
            std::erase_if(*static_cast<std::vector<WaylandConnection::Global>*>(data),
                          [name](const auto& global) { return global.name == name; });
        },
};

}  // namespace

Result<std::unique_ptr<WaylandConnection>> WaylandConnection::connect(
    const std::optional<std::string>& socket) {
    wl_display* display = wl_display_connect(socket ? socket->c_str() : nullptr);
    if (!display)
        return fail("cannot connect to the Wayland compositor: {}", std::strerror(errno));
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        wl_display_disconnect(display);
        return fail("eventfd: {}", std::strerror(errno));
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display, wake));
    connection->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(connection->registry_, &registry_listener, &connection->globals_);
    if (auto done = connection->roundtrip(); !done)
        return std::unexpected(done.error());
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, int wake_fd)
    : display_(display), wake_fd_(wake_fd) {}

WaylandConnection::~WaylandConnection() {
    stop();
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    ::close(wake_fd_);
}

void WaylandConnection::stop() {
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    thread_.join();
}

std::optional<WaylandConnection::Global> WaylandConnection::find(std::string_view interface) const {
    const auto found = std::ranges::find(globals_, interface, &Global::interface);
    if (found == globals_.end())
        return std::nullopt;
    return *found;
}

std::vector<WaylandConnection::Global> WaylandConnection::find_all(
    std::string_view interface) const {
    std::vector<Global> found;
    std::ranges::copy_if(globals_, std::back_inserter(found),
                         [&](const Global& global) { return global.interface == interface; });
    return found;
}

void* WaylandConnection::bind(const Global& global, const wl_interface* interface,
                              std::uint32_t max_version) {
    return wl_registry_bind(registry_, global.name, interface,
                            std::min(global.version, max_version));
}

Status WaylandConnection::roundtrip() {
    if (wl_display_roundtrip(display_) < 0) {
        broken_ = true;
        return fail("Wayland round trip failed: {}", std::strerror(wl_display_get_error(display_)));
    }
    return {};
}

Status WaylandConnection::wait_for(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int fd = wl_display_get_fd(display_);
    while (true) {
        if (wl_display_dispatch_pending(display_) < 0) {
            broken_ = true;
            return fail("Wayland dispatch failed: {}",
                        std::strerror(wl_display_get_error(display_)));
        }
        if (done())
            return {};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fail("the compositor did not answer within {} ms", timeout.count());
        while (wl_display_prepare_read(display_) != 0)
            wl_display_dispatch_pending(display_);
        wl_display_flush(display_);
        pollfd pending = {.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&pending, 1, int(left.count()));
        if (ready <= 0) {
            wl_display_cancel_read(display_);
            if (ready < 0 && errno != EINTR) {
                broken_ = true;
                return fail("poll: {}", std::strerror(errno));
            }
            continue;
        }
        if (wl_display_read_events(display_) < 0) {
            broken_ = true;
            return fail("Wayland read failed: {}", std::strerror(wl_display_get_error(display_)));
        }
    }
}

Status WaylandConnection::start() {
    try {
        thread_ = std::jthread([this](std::stop_token stop) {
            pthread_setname_np(pthread_self(), "quorvin-wayland");
            dispatch_until(stop);
        });
    } catch (const std::system_error& error) {
        return fail("starting the Wayland event thread: {}", error.what());
    }
    return {};
}

void WaylandConnection::dispatch_until(const std::stop_token& stop) {
    const int fd = wl_display_get_fd(display_);
    while (!stop.stop_requested()) {
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                broken_ = true;
                return;
            }
        }
        wl_display_flush(display_);
        pollfd fds[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                         {.fd = wake_fd_, .events = POLLIN, .revents = 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(display_);
            broken_ = true;
            return;
        }
        if (fds[1].revents != 0 || !(fds[0].revents & POLLIN)) {
            wl_display_cancel_read(display_);
            if (fds[0].revents & (POLLERR | POLLHUP)) {
                broken_ = true;
                return;
            }
            continue;
        }
        if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
            broken_ = true;
            return;
        }
    }
}

}  // namespace quorvin::activity::wayland
