#include "update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quorvin::update {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

bool has_leading_zero(std::string_view digits) {
    return digits.size() > 1 && digits.front() == '0';
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!is_digits(text) || has_leading_zero(text))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_without_leading_zero) {
    std::vector<std::string> identifiers;
    for (const auto part : split(text, '.')) {
        if (!is_identifier(part))
            return std::nullopt;
        if (numeric_without_leading_zero && is_digits(part) && has_leading_zero(part))
            return std::nullopt;
        identifiers.emplace_back(part);
    }
    return identifiers;
}

// Numeric identifiers compare by value (of any length), below alphanumeric ones, which compare
// as ASCII text. Equal values written differently ("01" and "1") fall back to their text so that
// the order stays total.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a_numeric) {
        const auto significant = [](std::string_view d) {
            const auto first = d.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view() : d.substr(first);
        };
        const auto sa = significant(a);
        const auto sb = significant(b);
        if (sa.size() != sb.size())
            return sa.size() <=> sb.size();
        if (const auto by_value = sa.compare(sb) <=> 0; by_value != 0)
            return by_value;
    }
    return a.compare(b) <=> 0;
}

// A shorter list ranks below a longer one that starts with it.
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    const auto common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifier(a[i], b[i]); order != 0)
            return order;
    }
    return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build)
            return std::nullopt;
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), true);
        if (!pre)
            return std::nullopt;
        version.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
    if (const auto order =
            std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        order != 0) {
        return order;
    }
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (const auto order = compare_lists(a.pre_release, b.pre_release); order != 0)
        return order;
    return compare_lists(a.build, b.build);
}

}  // namespace quorvin::update
