#include "core/text.hpp"

#include <glib.h>

namespace quorvin::text {

std::string unicode_lower(std::string_view s) {
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
        return std::string(s);
    gchar* lowered = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
    std::string result(lowered ? lowered : "");
    g_free(lowered);
    return result;
}

}  // namespace quorvin::text
