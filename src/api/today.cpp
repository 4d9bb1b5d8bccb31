#include "api/today.hpp"

#include <date/tz.h>

#include <cstdlib>
#include <limits>

namespace quorvin {
namespace {

Result<SystemTime> midnight(const date::time_zone& zone, SystemTime now) {
    const auto local = zone.to_local(std::chrono::time_point_cast<std::chrono::seconds>(now));
    const date::local_seconds midnight{date::floor<date::days>(local)};
    const date::local_info info = zone.get_info(midnight);
    if (info.result != date::local_info::unique)
        return fail("could not resolve local midnight");
    return SystemTime(midnight.time_since_epoch() - info.first.offset);
}

Result<const date::time_zone*> find_zone(std::string_view name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception& e) {
        return fail("unknown time zone {}: {}", name, e.what());
    }
}

std::int64_t saturating_add(std::int64_t total, std::int64_t add) {
    return add > std::numeric_limits<std::int64_t>::max() - total
               ? std::numeric_limits<std::int64_t>::max()
               : total + add;
}

// The seconds one entry adds: its stated duration when it is a 64-bit integer, else the span
// from its start to its end (or to now when it has no readable end).
std::int64_t entry_seconds(const Json& entry, SystemTime now) {
    const auto duration = entry.find("durationSeconds");
    if (duration != entry.end()) {
        if (duration->is_number_integer() && duration->is_number_unsigned()) {
            const auto value = duration->get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(value);
        } else if (duration->is_number_integer()) {
            return std::max<std::int64_t>(duration->get<std::int64_t>(), 0);
        }
    }
    auto time_of = [&](const char* key) -> std::optional<SystemTime> {
        const auto it = entry.find(key);
        if (it == entry.end() || !it->is_string())
            return std::nullopt;
        return parse_rfc3339(it->get_ref<const std::string&>());
    };
    const auto start = time_of("startTime");
    if (!start)
        return 0;
    const SystemTime end = time_of("endTime").value_or(now);
    // Wide arithmetic: two readable dates can lie further apart than 64 bits of nanoseconds.
    const __int128 nanos =
        static_cast<__int128>(end.time_since_epoch().count()) - start->time_since_epoch().count();
    return static_cast<std::int64_t>(std::max<__int128>(nanos / 1'000'000'000, 0));
}

}  // namespace

Result<SystemTime> local_midnight_in(std::string_view zone_name, SystemTime now) {
    auto zone = find_zone(zone_name);
    if (!zone)
        return fail(std::move(zone.error()));
    return midnight(**zone, now);
}

Result<SystemTime> local_midnight_in_current_zone(SystemTime now) {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name(tz);
        if (name.starts_with(':'))
            name.remove_prefix(1);
        if (auto zone = find_zone(name))
            return midnight(**zone, now);
    }
    try {
        return midnight(*date::current_zone(), now);
    } catch (const std::exception&) {
        return fail("could not resolve local midnight");
    }
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    auto encode = [&](std::string_view text) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_') {
                out.push_back(ch);
            } else if (c == ' ') {
                out.push_back('+');
            } else {
                append_percent_escape(out, c);
            }
        }
    };
    for (const auto& [name, value] : pairs) {
        if (!out.empty())
            out.push_back('&');
        encode(name);
        out.push_back('=');
        encode(value);
    }
    return out;
}

std::int64_t sum_tracked_seconds(const Json& answer, SystemTime now) {
    if (!answer.is_object())
        return 0;
    const auto items = answer.find("items");
    if (items == answer.end() || !items->is_array())
        return 0;
    std::int64_t total = 0;
    for (const Json& entry : *items) {
        if (entry.is_object())
            total = saturating_add(total, entry_seconds(entry, now));
    }
    return total;
}

Result<Json> cmd_today_tracked_seconds(const ApiServices& services) {
    auto context = services.credentials();
    if (!context)
        return fail(std::move(context.error()));
    auto client = services.sync_client();
    if (!client)
        return fail(std::move(client.error()));

    const auto me =
        get_json(**client,
                 api_request(RequestKind::authenticated_read, *context, "/me", interactive_timeout),
                 "/me", StatusCheck::ignore);
    if (!me)
        return fail(me.error());
    const Json* user_id = nullptr;
    if (me->is_object()) {
        const auto user = me->find("user");
        if (user != me->end() && user->is_object()) {
            const auto id = user->find("id");
            if (id != user->end() && id->is_string())
                user_id = &*id;
        }
    }
    if (!user_id)
        return fail("GET /me returned no user id");

    const SystemTime now = services.clock->now();
    auto start = services.local_midnight(now);
    if (!start)
        return fail(std::move(start.error()));
    auto rfc3339 = [](SystemTime t) {
        return format_rfc3339(t, UtcSuffix::numeric, Fraction::shortest_exact);
    };
    const std::string query = form_urlencode({
        {"startDate", rfc3339(*start)},
        {"endDate", rfc3339(now)},
        {"userId", user_id->get<std::string>()},
        {"limit", "200"},
    });
    auto request = api_request(RequestKind::authenticated_read, *context, "/time-entries?" + query,
                               interactive_timeout);
    const auto entries = get_json(**client, request, "/time-entries", StatusCheck::ignore);
    if (!entries)
        return fail(entries.error());
    return Json(sum_tracked_seconds(*entries, now));
}

}  // namespace quorvin
