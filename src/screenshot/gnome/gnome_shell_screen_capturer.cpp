#include "screenshot/gnome/gnome_shell_screen_capturer.hpp"

#include <gio/gio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "activity_capture/dbus/bus_caller.hpp"
#include "activity_capture/gnome/gnome_sources.hpp"
#include "core/unique_fd.hpp"
#include "screenshot/decoded_image.hpp"

namespace quorvin::screenshot {
namespace {

using activity::dbus::BusCaller;
namespace gnome = activity::gnome;

// A screenshot keeps the Shell busy for a while, and a Shell that is starting or animating
// answers late: a failed capture only skips one shot, so the limit is generous.
constexpr std::chrono::seconds shell_timeout(5);

// The whole content of the memory file the Shell wrote.
Result<std::vector<std::uint8_t>> read_all(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail("fstat: {}", os_error_text(errno));
    std::vector<std::uint8_t> data(std::size_t(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("reading the screenshot: {}", n < 0 ? os_error_text(errno) : "short file");
        done += std::size_t(n);
    }
    return data;
}

// Which byte of a raw 32-bit pixel holds red, green and blue, and whether the fourth is alpha.
struct RawLayout {
    std::string_view name;
    int r, g, b, a;  // a < 0: no alpha, the pixel is opaque
};
constexpr RawLayout raw_layouts[] = {
    {"rgba", 0, 1, 2, 3},
    {"bgra", 2, 1, 0, 3},
    {"bgrx", 2, 1, 0, -1},
};

Result<RgbaImage> decode_raw(std::span<const std::uint8_t> data, const RawLayout& layout,
                             std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    if (stride < std::size_t(width) * 4 || data.size() < std::size_t(stride) * height)
        return fail("the Shell's {}x{} image ({} bytes, {} a row) is short", width, height,
                    data.size(), stride);
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = data.data() + std::size_t(y) * stride;
        std::uint8_t* out = image.pixels.data() + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[layout.r];
            out[1] = in[layout.g];
            out[2] = in[layout.b];
            out[3] = layout.a < 0 ? 0xff : in[layout.a];
        }
    }
    return image;
}

}  // namespace

Result<RgbaImage> decode_shell_image(std::span<const std::uint8_t> data, std::string_view format,
                                     std::uint32_t width, std::uint32_t height,
                                     std::uint32_t stride) {
    // A PNG carries its own size: the device pixels of a scaled monitor, where the Shell
    // reports the area it was asked for.
    if (format == "png")
        return decode_image_file(data, "the Shell's PNG does not decode");
    for (const RawLayout& layout : raw_layouts) {
        if (layout.name == format)
            return decode_raw(data, layout, width, height, stride);
    }
    return fail("the Shell's image format \"{}\" is unknown here", format);
}

GnomeShellScreenCapturer::GnomeShellScreenCapturer(std::shared_ptr<BusCaller> bus)
    : bus_(std::move(bus)) {}

Result<std::vector<Monitor>> GnomeShellScreenCapturer::list_monitors() {
    auto reply = bus_->call(gnome::focus_bus_name, gnome::focus_path, gnome::focus_interface,
                            "Monitors", nullptr, "(a(sbiiuu))", shell_timeout);
    if (!reply)
        return std::unexpected(reply.error());
    std::vector<Monitor> monitors;
    GVariantIter* iter = nullptr;
    g_variant_get(reply->get(), "(a(sbiiuu))", &iter);
    const char* name = nullptr;
    gboolean primary = false;
    Monitor monitor;
    while (g_variant_iter_next(iter, "(&sbiiuu)", &name, &primary, &monitor.x, &monitor.y,
                               &monitor.width, &monitor.height)) {
        monitor.name = name;
        monitor.is_primary = primary;
        monitors.push_back(monitor);
    }
    g_variant_iter_free(iter);
    listed_ = monitors;
    return monitors;
}

Result<RgbaImage> GnomeShellScreenCapturer::capture(const Monitor& monitor) {
    auto same = [&](const Monitor& m) {
        return m.name == monitor.name && m.x == monitor.x && m.y == monitor.y &&
               m.width == monitor.width && m.height == monitor.height;
    };
    auto found = std::ranges::find_if(listed_, same);
    if (found == listed_.end()) {
        if (auto relisted = list_monitors(); !relisted)
            return std::unexpected(relisted.error());
        found = std::ranges::find_if(listed_, same);
        if (found == listed_.end())
            return fail("monitor {} is gone", monitor.name);
    }
    const auto index = std::uint32_t(found - listed_.begin());

    // Readable and writable by this process alone; the Shell gets a duplicate descriptor.
    UniqueFd file(::memfd_create("quorvin-screenshot", MFD_CLOEXEC));
    if (file.get() < 0)
        return fail("memfd_create: {}", os_error_text(errno));
    auto reply = bus_->call_with_fd(
        gnome::focus_bus_name, gnome::focus_path, gnome::focus_interface, "Screenshot",
        g_variant_new("(uh)", index, 0), file.get(), "(uuus)", shell_timeout);
    if (!reply)
        return std::unexpected(reply.error());
    std::uint32_t width = 0, height = 0, stride = 0;
    const char* format = nullptr;
    g_variant_get(reply->get(), "(uuu&s)", &width, &height, &stride, &format);
    auto data = read_all(file.get());
    if (!data)
        return std::unexpected(data.error());
    return decode_shell_image(*data, format, width, height, stride);
}

Result<std::unique_ptr<GnomeShellScreenCapturer>> open_gnome_shell_screen_capturer() {
    auto bus = BusCaller::connect_session();
    if (!bus)
        return std::unexpected(bus.error());
    auto capturer = std::make_unique<GnomeShellScreenCapturer>(std::move(*bus));
    if (auto monitors = capturer->list_monitors(); !monitors)
        return std::unexpected(gnome::extension_error(monitors.error(), "list the monitors"));
    return capturer;
}

}  // namespace quorvin::screenshot
