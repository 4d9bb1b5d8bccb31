#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "settings/settings.hpp"

namespace quorvin {

class SettingsStore;

class SecretBackend;

// A checked connection code: every text trimmed, the address without trailing "/".
struct ConnectionCode {
    std::string api_base_url;
    std::string workspace_id;
    std::string token;  // a secret: never logged or put in an error text
};

// Checks a pasted code and answers the first defect as the message the user sees, e.g.
// "Paste the connection code first." or "`workspaceId` is not a valid UUID."
Result<ConnectionCode> parse_connection_code(std::string_view code);

// True for five groups of 8, 4, 4, 4 and 12 hexadecimal digits (either case) joined by "-".
bool is_canonical_uuid(std::string_view text);

// Where an import writes; tests put fakes here.
struct PairingTargets {
    std::function<Status(std::string_view token)> store_token;
    std::function<Status(const SettingsChange&)> update_settings;
    std::function<void(std::string_view line)> startup_line;
};
// The keyring, settings.json and startup.log.
PairingTargets real_pairing_targets(const SettingsStore& settings, SecretBackend& secrets);

// Checks the code, stores the token, then points the settings at the address and workspace
// (a new workspace clears the default project, task and description). Answers null.
Result<Json> cmd_import_connection_code(std::string_view code, const PairingTargets& targets);

}  // namespace quorvin
