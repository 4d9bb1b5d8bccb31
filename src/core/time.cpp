#include "core/time.hpp"

#include <fmt/format.h>

namespace quorvin {
namespace {

using namespace std::chrono;

class RealClock final : public Clock {
  public:
    SystemTime now() const override { return time_point_cast<nanoseconds>(system_clock::now()); }
    SteadyTime steady_now() const override { return steady_clock::now(); }
    bool wait_until(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                    SteadyTime deadline, const std::function<bool()>& ready) const override {
        return changed.wait_until(lock, deadline, ready);
    }
};

bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, std::string_view choices) {
    if (pos >= text.size() || choices.find(text[pos]) == std::string_view::npos)
        return false;
    ++pos;
    return true;
}

}  // namespace

const Clock& system_clock() {
    static const RealClock clock;
    return clock;
}

std::int64_t unix_seconds(SystemTime time) {
    return floor<seconds>(time).time_since_epoch().count();
}

std::int64_t unix_now() {
    const auto secs = unix_seconds(system_clock().now());
    return secs < 0 ? 0 : secs;
}

SystemTime from_unix_seconds(std::int64_t secs) {
    return SystemTime(seconds(secs));
}

std::string format_rfc3339(SystemTime time, UtcSuffix suffix, Fraction fraction) {
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> tod{time - day};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()),
                                  unsigned(ymd.month()), unsigned(ymd.day()), tod.hours().count(),
                                  tod.minutes().count(), tod.seconds().count());
    const auto nanos = tod.subseconds().count();
    if (fraction == Fraction::shortest_exact && nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            out += fmt::format(".{:03}", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            out += fmt::format(".{:06}", nanos / 1'000);
        } else {
            out += fmt::format(".{:09}", nanos);
        }
    }
    out += suffix == UtcSuffix::z ? "Z" : "+00:00";
    return out;
}

std::optional<SystemTime> parse_rfc3339(std::string_view text) {
    std::size_t pos = 0;
    int y, mo, d, h, mi, s;
    if (!read_digits(text, pos, 4, y) || !expect(text, pos, "-") ||
        !read_digits(text, pos, 2, mo) || !expect(text, pos, "-") ||
        !read_digits(text, pos, 2, d) || !expect(text, pos, "Tt ") ||
        !read_digits(text, pos, 2, h) || !expect(text, pos, ":") ||
        !read_digits(text, pos, 2, mi) || !expect(text, pos, ":") ||
        !read_digits(text, pos, 2, s)) {
        return std::nullopt;
    }
    const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;

    nanoseconds frac{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::int64_t value = 0;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9) {
                value = value * 10 + (text[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        for (int i = digits; i < 9; ++i)
            value *= 10;
        frac = nanoseconds(value);
    }

    minutes offset{0};
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos] == '-';
        ++pos;
        int oh, om;
        if (!read_digits(text, pos, 2, oh) || !expect(text, pos, ":") ||
            !read_digits(text, pos, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = hours(oh) + minutes(om);
        if (negative)
            offset = -offset;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // Whole seconds first: a time point counts nanoseconds in 64 bits (years 1677 to 2262), and
    // a date from outside beyond that range must be refused rather than overflow.
    const seconds since_epoch =
        sys_days(ymd).time_since_epoch() + hours(h) + minutes(mi) + seconds(s) - offset;
    constexpr seconds limit = duration_cast<seconds>(SystemTime::duration::max()) - seconds(1);
    if (since_epoch > limit || since_epoch < -limit)
        return std::nullopt;
    return SystemTime(since_epoch) + frac;
}

}  // namespace quorvin
