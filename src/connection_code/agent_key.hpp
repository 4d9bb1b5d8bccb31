#pragma once

#include <string_view>

namespace quorvin {

// Every agent bearer the server issues starts with this tag (a lower-case word and a colon).
inline constexpr std::string_view agent_key_prefix = "qrvagent:";
static_assert(agent_key_prefix.size() == 9);

}  // namespace quorvin
