#include "screenshot/kde/kwin_screen_capturer.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "activity_capture/wayland/wayland_connection.hpp"
#include "screenshot/wayland/output_list.hpp"
#include "screenshot/wayland/shm_pixels.hpp"

namespace quorvin::screenshot::kde {
namespace {

using activity::dbus::BusCaller;
using namespace std::chrono_literals;

constexpr const char* service = "org.kde.KWin";
constexpr const char* path = "/org/kde/KWin/ScreenShot2";
constexpr const char* interface = "org.kde.KWin.ScreenShot2";
// KWin answers once the next frame is painted, then writes the pixels.
constexpr auto capture_timeout = 5s;

// QImage::Format values KWin writes, as the shared-memory layout with the same bytes: the
// 32-bit ARGB ones lie in memory as B, G, R, A, the byte-ordered RGBA ones as R, G, B, A.
std::optional<std::uint32_t> layout_of(std::uint32_t qimage_format) {
    switch (qimage_format) {
        case 4:  // RGB32
            return wayland::shm_format::xrgb8888;
        case 5:  // ARGB32
        case 6:  // ARGB32_Premultiplied: an opaque screen reads the same
            return wayland::shm_format::argb8888;
        case 16:  // RGBX8888
            return wayland::shm_format::xbgr8888;
        case 17:  // RGBA8888
        case 18:  // RGBA8888_Premultiplied
            return wayland::shm_format::abgr8888;
        default:
            return std::nullopt;
    }
}

// Reads a pipe to its end (or until `timeout` without data) on a thread of its own, so that
// a writer that fills the pipe before it answers never waits for the reader.
class PipeDrain {
  public:
    explicit PipeDrain(int fd) : fd_(fd), thread_([this] { drain(); }) {}
    ~PipeDrain() {
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    PipeDrain(const PipeDrain&) = delete;
    PipeDrain& operator=(const PipeDrain&) = delete;

    // Everything read, once the writer closed its end.
    Result<std::vector<std::uint8_t>> take() {
        thread_.join();
        if (!error_.empty())
            return fail("{}", error_);
        return std::move(bytes_);
    }

  private:
    void drain() {
        std::uint8_t chunk[65536];
        while (true) {
            pollfd ready = {.fd = fd_, .events = POLLIN, .revents = 0};
            const int polled =
                ::poll(&ready, 1, int(std::chrono::milliseconds(capture_timeout).count()));
            if (polled == 0) {
                error_ = "no pixels came through the pipe";
                return;
            }
            if (polled < 0 && errno == EINTR)
                continue;
            const ssize_t got = polled < 0 ? -1 : ::read(fd_, chunk, sizeof chunk);
            if (got == 0)
                return;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error_ = std::string("reading the pipe: ") + std::strerror(errno);
                return;
            }
            bytes_.insert(bytes_.end(), chunk, chunk + got);
        }
    }

    int fd_;
    std::vector<std::uint8_t> bytes_;
    std::string error_;
    std::jthread thread_;  // last: joined before the rest goes
};

std::optional<std::uint32_t> uint_result(GVariant* results, const char* key) {
    std::uint32_t value = 0;
    if (!g_variant_lookup(results, key, "u", &value))
        return std::nullopt;
    return value;
}

class KwinScreenCapturer final : public ScreenCapturer {
  public:
    KwinScreenCapturer(std::shared_ptr<BusCaller> bus, MonitorLister monitors)
        : bus_(std::move(bus)), monitors_(std::move(monitors)) {}

    Result<std::vector<Monitor>> list_monitors() override { return monitors_(); }

    Result<RgbaImage> capture(const Monitor& monitor) override {
        return with_context(capture_screen(monitor.name),
                            fmt::format("KWin screenshot of {}", monitor.name));
    }

  private:
    Result<RgbaImage> capture_screen(const std::string& name) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return fail("pipe: {}", std::strerror(errno));
        PipeDrain drain(ends[0]);
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus_->connection(), service, path, interface, "CaptureScreen",
            g_variant_new("(sa{sv}h)", name.c_str(), &options, 0), G_VARIANT_TYPE("(a{sv})"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START,
            int(std::chrono::milliseconds(capture_timeout).count()), fds, nullptr, nullptr, &error);
        // Our copy of the write end goes, so the pipe ends when KWin closes its own.
        g_object_unref(fds);
        if (!reply) {
            std::string text = error ? error->message : "no reply";
            g_clear_error(&error);
            (void)drain.take();
            return fail("{}", text);
        }
        GVariant* results = g_variant_get_child_value(reply, 0);
        g_variant_unref(reply);
        auto image = read_image(results, drain);
        g_variant_unref(results);
        return image;
    }

    static Result<RgbaImage> read_image(GVariant* results, PipeDrain& drain) {
        auto bytes = drain.take();
        if (!bytes)
            return std::unexpected(bytes.error());
        const char* type = nullptr;
        if (g_variant_lookup(results, "type", "&s", &type) && std::string_view(type) != "raw")
            return fail("image type {} instead of raw", type);
        const auto width = uint_result(results, "width"), height = uint_result(results, "height"),
                   stride = uint_result(results, "stride"), format = uint_result(results, "format");
        if (!width || !height || !stride || !format)
            return fail("the results lack the image's width, height, stride or format");
        const auto layout = layout_of(*format);
        if (!layout)
            return fail("unreadable image format {}", *format);
        return wayland::shm_to_rgba(*bytes, *layout, *width, *height, *stride, false);
    }

    std::shared_ptr<BusCaller> bus_;
    MonitorLister monitors_;
};

}  // namespace

Result<std::unique_ptr<ScreenCapturer>> open_kwin_screen_capturer(std::shared_ptr<BusCaller> bus,
                                                                  MonitorLister monitors) {
    auto version = bus->call(service, path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", interface, "Version"), "(v)");
    if (!version)
        return std::unexpected(version.error());
    GVariant* boxed = g_variant_get_child_value(version->get(), 0);
    GVariant* value = g_variant_get_variant(boxed);
    const std::uint32_t number =
        g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(boxed);
    if (number < 2)
        return fail("{} version {} is older than 2", interface, number);
    return std::make_unique<KwinScreenCapturer>(std::move(bus), std::move(monitors));
}

Result<std::unique_ptr<ScreenCapturer>> open_kwin_screen_capturer() {
    auto bus = BusCaller::connect_session();
    if (!bus)
        return std::unexpected(bus.error());
    auto connection = activity::wayland::WaylandConnection::connect();
    if (!connection)
        return std::unexpected(connection.error());
    // The lister owns the connection its outputs live on; the capturer calls it from one
    // thread at a time.
    struct Outputs {
        std::unique_ptr<activity::wayland::WaylandConnection> connection;
        std::unique_ptr<wayland::OutputList> list;
    };
    auto outputs = std::make_shared<Outputs>(std::move(*connection), nullptr);
    outputs->list = std::make_unique<wayland::OutputList>(*outputs->connection);
    return open_kwin_screen_capturer(std::move(*bus), [outputs] { return outputs->list->list(); });
}

}  // namespace quorvin::screenshot::kde
