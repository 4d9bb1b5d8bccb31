#pragma once

#include <string_view>

namespace quorvin {

// Applications whose window titles may show what they guard (password managers): their titles
// are never recorded in usage nor sent in a description. Matched on the lower-cased name.
bool is_sensitive_app(std::string_view app_name);

}  // namespace quorvin
