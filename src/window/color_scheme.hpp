#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// The desktop's light or dark preference, as the settings portal states it.
enum class ColorScheme { no_preference, dark, light };

// The portal's `color-scheme` value (0 none, 1 dark, 2 light); anything else says nothing.
ColorScheme color_scheme_from_portal(std::uint32_t value);

// A GTK theme name's light variant: "Adwaita-dark" and "Adwaita:dark" are "Adwaita"; nullopt
// when the name names no dark variant.
std::optional<std::string> light_variant_of(std::string_view theme_name);

}  // namespace quorvin
