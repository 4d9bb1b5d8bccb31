#include "core/json.hpp"

#include <set>
#include <string>
#include <vector>

namespace quorvin {

Result<Json> parse_json_strict(std::string_view text) {
    std::vector<std::set<std::string>> seen;  // member names of every object being read
    std::string duplicate;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                seen.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                seen.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!seen.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        return true;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), watch);
        if (!duplicate.empty())
            return fail("duplicate field `{}`", duplicate);
        return value;
    } catch (const Json::exception& e) {
        if (!duplicate.empty())
            return fail("duplicate field `{}`", duplicate);
        return fail(Error(e.what(), e.id));
    }
}

}  // namespace quorvin
