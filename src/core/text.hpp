#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small UTF-8 text helpers. Texts from users and servers are trimmed by the Unicode White_Space
// property (not only ASCII blanks) and cut by characters (code points), never inside one.
namespace quorvin::text {

inline bool is_unicode_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace detail {
inline bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// Decodes the code point of the sequence at text[start, end); 0xFFFFFFFF when malformed.
inline std::uint32_t decode(std::string_view seq) {
    const auto b0 = static_cast<unsigned char>(seq[0]);
    if (b0 < 0x80)
        return seq.size() == 1 ? b0 : 0xFFFFFFFFu;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || seq.size() != static_cast<std::size_t>(extra) + 1)
        return 0xFFFFFFFFu;
    std::uint32_t c = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i)
        c = (c << 6) | (static_cast<unsigned char>(seq[i]) & 0x3F);
    return c;
}
}  // namespace detail

// Removes leading and trailing Unicode white space.
inline std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        std::size_t len = 1;
        while (len < s.size() && detail::is_continuation(s[len]))
            ++len;
        if (!is_unicode_space(detail::decode(s.substr(0, len))))
            break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && detail::is_continuation(s[start]))
            --start;
        if (!is_unicode_space(detail::decode(s.substr(start))))
            break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// Number of characters (code points) of UTF-8 text.
inline std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        n += detail::is_continuation(c) ? 0 : 1;
    return n;
}

// The first `count` characters of UTF-8 text.
inline std::string_view prefix(std::string_view s, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t seen = 0; pos < s.size(); ++pos) {
        if (!detail::is_continuation(s[pos]) && seen++ == count)
            break;
    }
    return s.substr(0, pos);
}

// Lower case by the Unicode rules ("ÉCRAN" -> "écran"); text that is not valid UTF-8 is
// returned unchanged.
std::string unicode_lower(std::string_view s);

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace quorvin::text
