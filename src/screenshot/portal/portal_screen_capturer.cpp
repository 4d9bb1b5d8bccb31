#include "screenshot/portal/portal_screen_capturer.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "screenshot/decoded_image.hpp"

namespace quorvin::screenshot::portal {
namespace {

using activity::dbus::BusCaller;
using namespace std::chrono_literals;

// A silent answer took 0.5-1.4 s on GNOME; longer means the portal waits on the user.
constexpr auto answer_timeout = 10s;
// The portal and the permission store are started by the bus on the first call.
constexpr auto service_start_timeout = 10s;
// Larger than any screenshot file: eight 8K screens as PNG.
constexpr off_t largest_file = 1'000'000'000;

// Whether the permission store holds "yes" for programs outside a sandbox.
Result<bool> allowed(BusCaller& bus) {
    auto reply = bus.call("org.freedesktop.impl.portal.PermissionStore",
                          "/org/freedesktop/impl/portal/PermissionStore",
                          "org.freedesktop.impl.portal.PermissionStore", "Lookup",
                          g_variant_new("(ss)", "screenshot", "screenshot"), "(a{sas}v)",
                          service_start_timeout, true);
    // A store that has never held a screenshot answer has no such table: nobody allowed it.
    // GDBus puts the remote error's name into the text.
    if (!reply &&
        reply.error().chain().find("org.freedesktop.portal.Error.NotFound") != std::string::npos)
        return false;
    if (!reply)
        return std::unexpected(reply.error());
    GVariant* table = g_variant_get_child_value(reply->get(), 0);
    const char** values = nullptr;
    bool yes = false;
    if (g_variant_lookup(table, "", "^a&s", &values)) {
        yes = values[0] && std::string_view(values[0]) == "yes";
        g_free(values);
    }
    g_variant_unref(table);
    return yes;
}

// The bytes of `file` inside `home`, then the file is gone. Refuses any other file, a path
// through a symbolic link and anything but a regular file of this user.
Result<std::vector<std::uint8_t>> take_file(const std::filesystem::path& home,
                                            const std::filesystem::path& file) {
    const auto relative = file.lexically_normal().lexically_relative(home.lexically_normal());
    if (!file.is_absolute() || relative.empty() || *relative.begin() == "..")
        return fail("the portal wrote outside the home directory: {}", file.string());
    const int home_fd = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0)
        return fail("opening {}: {}", home.string(), std::strerror(errno));
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = int(::syscall(SYS_openat2, home_fd, relative.c_str(), &how, sizeof how));
    if (fd < 0) {
        const int why = errno;
        ::close(home_fd);
        return fail("opening the portal's file {}: {}", file.string(), std::strerror(why));
    }
    // Gone at once, whatever it holds.
    ::unlinkat(home_fd, relative.c_str(), 0);
    ::close(home_fd);
    struct stat info {};
    Result<std::vector<std::uint8_t>> bytes =
        fail("the portal's file is not a regular file of ours");
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
        info.st_size <= largest_file) {
        std::vector<std::uint8_t> data(std::size_t(info.st_size));
        std::size_t at = 0;
        while (at < data.size()) {
            const ssize_t got = ::read(fd, data.data() + at, data.size() - at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            at += std::size_t(got);
        }
        data.resize(at);
        bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

// The answer of one request: the Response signal of its request object.
struct Answer {
    bool came = false;
    std::uint32_t response = 2;
    std::string uri;
};

class PortalCapturer final : public ScreenCapturer {
  public:
    PortalCapturer(std::shared_ptr<BusCaller> bus, std::filesystem::path home)
        : bus_(std::move(bus)), home_(std::move(home)) {}

    Result<std::vector<Monitor>> list_monitors() override {
        return std::vector<Monitor>{{"screen", true, 0, 0, 0, 0}};
    }

    Result<RgbaImage> capture(const Monitor&) override {
        auto uri = request();
        if (!uri)
            return std::unexpected(uri.error());
        gchar* path = g_filename_from_uri(uri->c_str(), nullptr, nullptr);
        if (!path)
            return fail("the portal answered no local file: {}", *uri);
        const std::filesystem::path file(path);
        g_free(path);
        auto bytes = take_file(home_, file);
        if (!bytes)
            return std::unexpected(bytes.error());
        return decode_image_file(*bytes, "decoding the portal's image");
    }

  private:
    // Asks for a screenshot and waits for the answer on a main context of this call's own.
    Result<std::string> request() {
        // Still allowed: a permission withdrawn must not turn into a dialog.
        auto yes = allowed(*bus_);
        if (!yes)
            return std::unexpected(yes.error());
        if (!*yes)
            return fail("the user no longer allows screenshots through the portal");
        const std::string token = "quorvin" + std::to_string(++requests_);
        std::string sender = g_dbus_connection_get_unique_name(bus_->connection()) + 1;
        std::ranges::replace(sender, '.', '_');
        const std::string handle =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        Answer answer;
        const guint subscription = g_dbus_connection_signal_subscribe(
            // No sender filter: GDBus drops a well-known sender's signals until it has learnt
            // the owner, and the path already names this connection and request.
            bus_->connection(), nullptr, "org.freedesktop.portal.Request", "Response",
            handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*,
               GVariant* parameters, gpointer data) {
                auto& got = *static_cast<Answer*>(data);
                GVariant* results = nullptr;
                g_variant_get(parameters, "(u@a{sv})", &got.response, &results);
                const char* uri = nullptr;
                if (g_variant_lookup(results, "uri", "&s", &uri))
                    got.uri = uri;
                g_variant_unref(results);
                got.came = true;
            },
            &answer, nullptr);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
        auto asked =
            bus_->call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                       "org.freedesktop.portal.Screenshot", "Screenshot",
                       g_variant_new("(sa{sv})", "", &options), "(o)", service_start_timeout, true);
        const auto deadline = std::chrono::steady_clock::now() + answer_timeout;
        while (asked && !answer.came && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(context, FALSE))
                std::this_thread::sleep_for(10ms);
        }
        g_dbus_connection_signal_unsubscribe(bus_->connection(), subscription);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        if (!asked)
            return std::unexpected(asked.error());
        if (!answer.came)
            return fail("the portal gave no answer within {} s (it waits on the user)",
                        answer_timeout.count());
        if (answer.response != 0)
            return fail("the portal refused the screenshot (response {})", answer.response);
        if (answer.uri.empty())
            return fail("the portal answered no file");
        return answer.uri;
    }

    std::shared_ptr<BusCaller> bus_;
    std::filesystem::path home_;
    std::uint64_t requests_ = 0;
};

}  // namespace

Result<std::unique_ptr<ScreenCapturer>> open_portal_capturer(std::shared_ptr<BusCaller> bus,
                                                             std::filesystem::path home) {
    auto yes = allowed(*bus);
    if (!yes)
        return std::unexpected(yes.error());
    if (!*yes)
        return fail("the user has not allowed screenshots through the portal");
    return std::make_unique<PortalCapturer>(std::move(bus), std::move(home));
}

Result<std::unique_ptr<ScreenCapturer>> open_portal_capturer() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return fail("HOME is not set");
    auto bus = BusCaller::connect_session();
    if (!bus)
        return std::unexpected(bus.error());
    return open_portal_capturer(std::move(*bus), home);
}

}  // namespace quorvin::screenshot::portal
