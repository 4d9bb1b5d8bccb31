#include "commands/app_commands.hpp"

#include <fmt/format.h>

#include "core/private_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/version.hpp"

namespace quorvin {
namespace {

// The architecture the program was built for, not the kernel's view of the machine.
constexpr std::string_view platform =
#if defined(__x86_64__)
    "linux x86_64";
#elif defined(__aarch64__)
    "linux aarch64";
#elif defined(__i386__)
    "linux x86";
#else
    "linux unknown";
#endif

}  // namespace

Json cmd_app_info() {
    Json info = Json::object();
    info["name"] = app_name;
    info["version"] = app_version;
    info["platform"] = platform;
    return info;
}

std::string clean_frontend_message(std::string_view message) {
    const std::string_view kept = text::prefix(message, 800);
    std::string out;
    out.reserve(kept.size());
    for (const char c : kept) {
        if (c == '\r' || c == '\n') {
            out += " / ";
        } else {
            out += c;
        }
    }
    return out;
}

Json cmd_log_frontend(std::string_view level, std::string_view message, const EnvLookup& env) {
    const auto dirs = resolve_dirs(env);
    if (!dirs || !create_dir_all(dirs->log_dir))
        return nullptr;
    // One write per call: concurrent calls may interleave whole lines, never parts of lines.
    append_private(dirs->log_dir / "frontend.log",
                   fmt::format("{} [{}] {}\n", unix_now(), level, clean_frontend_message(message)));
    return nullptr;
}

}  // namespace quorvin
