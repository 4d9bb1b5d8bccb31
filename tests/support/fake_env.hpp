#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quorvin::testing {

// An environment of the test's own, for code that takes its environment as a lookup: the
// process's own stays untouched.
inline auto env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const auto& name) -> std::optional<std::string> {
        const auto found = vars.find(std::string(name));
        if (found == vars.end())
            return std::nullopt;
        return found->second;
    };
}

}  // namespace quorvin::testing
