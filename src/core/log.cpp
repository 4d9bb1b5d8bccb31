#include "core/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace quorvin::log {
namespace {

constexpr std::string_view library_path = "quorvin_desktop_agent_lib";

struct Registry {
    std::mutex mutex;
    spdlog::sink_ptr sink;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

spdlog::sink_ptr make_sink() {
    auto mode = spdlog::color_mode::automatic;
    if (const char* style = std::getenv("SPDLOG_STYLE")) {
        const std::string_view value(style);
        if (value == "always")
            mode = spdlog::color_mode::always;
        if (value == "never")
            mode = spdlog::color_mode::never;
    }
    return std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<spdlog::level::level_enum> parse_level(const std::string& text) {
    if (text == "warning")
        return spdlog::level::warn;
    const auto level = spdlog::level::from_str(text);
    // from_str answers "off" for anything it does not know.
    if (level == spdlog::level::off && text != "off")
        return std::nullopt;
    return level;
}

}  // namespace

std::optional<std::string> apply_filter(std::string_view filter) {
    spdlog::level::level_enum global = spdlog::level::info;
    spdlog::details::registry::log_levels levels;
    std::string rejected;
    std::size_t start = 0;
    while (start <= filter.size()) {
        auto end = filter.find(',', start);
        if (end == std::string_view::npos)
            end = filter.size();
        const std::string directive = trim(filter.substr(start, end - start));
        start = end + 1;
        if (directive.empty())
            continue;
        const auto eq = directive.find('=');
        if (eq == std::string::npos) {
            if (const auto level = parse_level(directive)) {
                global = *level;
                continue;
            }
            // A bare target enables everything for it, as the usual filter syntax does.
            if (directive.starts_with(library_path)) {
                levels[directive] = spdlog::level::trace;
                continue;
            }
        } else if (const auto level = parse_level(trim(directive.substr(eq + 1)))) {
            levels[trim(directive.substr(0, eq))] = *level;
            continue;
        }
        rejected += rejected.empty() ? directive : ", " + directive;
    }
    spdlog::details::registry::instance().set_levels(std::move(levels), &global);
    if (rejected.empty())
        return std::nullopt;
    return "warning: invalid logging spec '" + rejected + "', ignoring it";
}

void init() {
    {
        std::lock_guard lock(registry().mutex);
        if (!registry().sink)
            registry().sink = make_sink();
    }
    const char* filter = std::getenv("SPDLOG_LEVEL");
    if (const auto warning = apply_filter(filter ? filter : "info")) {
        std::fputs((*warning + "\n").c_str(), stderr);
    }
}

spdlog::logger& get(std::string_view module) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::string name(library_path);
    if (!module.empty())
        name += "::" + std::string(module);
    auto it = reg.loggers.find(name);
    if (it != reg.loggers.end())
        return *it->second;
    if (!reg.sink)
        reg.sink = make_sink();
    auto logger = std::make_shared<spdlog::logger>(name, reg.sink);
    // Picks up the level configured for this target by the filter.
    spdlog::initialize_logger(logger);
    return *reg.loggers.emplace(name, std::move(logger)).first->second;
}

}  // namespace quorvin::log
