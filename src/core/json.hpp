#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace quorvin {

// Member order matters on the wire (status record, settings file, request bodies).
using Json = nlohmann::ordered_json;

// The value, or JSON null when it is absent.
template <class T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Parses one JSON document and refuses a member that appears twice in one object
// ("duplicate field `{}`"), which the plain parser would silently overwrite. Other syntax
// errors, trailing garbage included, answer the parser's message.
Result<Json> parse_json_strict(std::string_view text);

}  // namespace quorvin
