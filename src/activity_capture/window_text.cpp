#include "activity_capture/window_text.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvin::activity {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at bytes[i], or 0 when it is invalid. `consumed` is the
// length of the maximal invalid subpart in that case (at least 1).
std::size_t valid_sequence(std::string_view bytes, std::size_t i, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    consumed = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size())
            return 0;
        const std::uint8_t next = byte(i + k);
        const bool ok = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!ok)
            return 0;
        consumed = k + 1;
    }
    return length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        if (const std::size_t length = valid_sequence(bytes, i, consumed)) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            i += consumed;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = valid_sequence(bytes, i, consumed);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string decode_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string app_name_from_wm_class(std::string_view bytes) {
    if (!is_valid_utf8(bytes))
        return {};
    std::string_view last;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        auto end = bytes.find('\0', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        if (end > start)
            last = bytes.substr(start, end - start);
        start = end + 1;
    }
    return std::string(last);
}

}  // namespace quorvin::activity
