#include "window/color_scheme.hpp"

#include <array>

namespace quorvin {

ColorScheme color_scheme_from_portal(std::uint32_t value) {
    switch (value) {
        case 1:
            return ColorScheme::dark;
        case 2:
            return ColorScheme::light;
        default:
            return ColorScheme::no_preference;
    }
}

std::optional<std::string> light_variant_of(std::string_view theme_name) {
    // The suffixes GTK and the web engine read as a theme's dark variant.
    constexpr std::array suffixes{std::string_view("-dark"), std::string_view("-Dark"),
                                  std::string_view(":dark")};
    for (std::string_view suffix : suffixes) {
        if (theme_name.size() > suffix.size() && theme_name.ends_with(suffix))
            return std::string(theme_name.substr(0, theme_name.size() - suffix.size()));
    }
    return std::nullopt;
}

}  // namespace quorvin
