#include "core/sensitive_apps.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.hpp"

namespace quorvin {
namespace {

constexpr std::array<std::string_view, 4> sensitive_fragments = {"1password", "bitwarden",
                                                                 "keepass", "trousseau"};

}  // namespace

bool is_sensitive_app(std::string_view app_name) {
    const std::string lowered = text::unicode_lower(app_name);
    return std::ranges::any_of(sensitive_fragments, [&](std::string_view fragment) {
        return lowered.find(fragment) != std::string::npos;
    });
}

}  // namespace quorvin
