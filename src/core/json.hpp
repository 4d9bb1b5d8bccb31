#pragma once

#include <nlohmann/json.hpp>

namespace quorvin {
// Member order matters on the wire (status record, settings file, request bodies).
using Json = nlohmann::ordered_json;
}  // namespace quorvin
