#pragma once

#include <string>
#include <string_view>

namespace quorvin::activity {

// Text of X window properties, decoded without ever failing.

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// ICCCM STRING properties are ISO 8859-1.
std::string decode_latin1(std::string_view bytes);

// WM_CLASS holds "instance\0class\0": the last non-empty piece, or "" when there is none or the
// value is not valid UTF-8.
std::string app_name_from_wm_class(std::string_view bytes);

}  // namespace quorvin::activity
