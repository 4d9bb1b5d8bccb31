#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/api_call.hpp"
#include "core/json.hpp"
#include "core/time.hpp"

namespace quorvin {

// Midnight at the start of the local calendar day that `now` falls on, in the named IANA zone.
// "could not resolve local midnight" when that wall-clock time is skipped or occurs twice.
Result<SystemTime> local_midnight_in(std::string_view zone_name, SystemTime now);
// The same in the local zone: TZ when it names a zone, else the system's (/etc/localtime).
Result<SystemTime> local_midnight_in_current_zone(SystemTime now);

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, space as "+", every other
// byte as %XX with upper-case hex.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Seconds of the `items` of a GET /time-entries answer; entries without an end run to `now`.
std::int64_t sum_tracked_seconds(const Json& answer, SystemTime now);

// Today's tracked seconds on the server (a JSON number): GET /me for the user id, then
// GET /time-entries from local midnight to now, both on the shared sync client with 10 s each.
Result<Json> cmd_today_tracked_seconds(const ApiServices& services);

}  // namespace quorvin
