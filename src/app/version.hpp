#pragma once

#include <string_view>

namespace quorvin {
inline constexpr std::string_view app_name = "Quorvin";
inline constexpr std::string_view app_version = "0.1.12";
}  // namespace quorvin
