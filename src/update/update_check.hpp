#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "update/fetch.hpp"
#include "update/update_settings.hpp"

namespace quorvin::update {

inline constexpr const char* manifest_url_env = "QUORVIN_DESKTOP_UPDATE_MANIFEST_URL";

// The result of an update check, shared by the check, the offer and the update window.
struct UpdateCheck {
    std::string status{};  // "available", "current" or "error"
    std::string current_version{};
    std::optional<std::string> new_version{};
    std::optional<std::string> download_url{};
    std::optional<std::string> sha256{};
    std::optional<std::uint64_t> size{};
    std::optional<std::string> release_notes{};
    std::map<std::string, std::string> release_notes_by_language{};
    std::optional<std::string> reason{};  // for "error" only

    bool operator==(const UpdateCheck&) const = default;
};

// Members in their wire order, absent values as null.
Json update_check_to_json(const UpdateCheck& check);
// The inverse, for the argument of cmd_show_update_window. `status` and `current_version` are
// required; a missing or null map reads as empty.
Result<UpdateCheck> update_check_from_json(const Json& json);

// Where the manifest lives: the environment variable when set and not blank, otherwise derived
// from api_base_url; nullopt when neither gives an address.
std::optional<std::string> manifest_address(const EnvLookup& env,
                                            const std::optional<std::string>& api_base_url);

// Whether a download address is acceptable: https, or plain http on the loopback host while the
// manifest variable is present in the environment.
bool download_url_allowed(std::string_view url, bool manifest_env_present);

// Keys trimmed and lower-cased, values trimmed, empty entries dropped; of two keys that become
// equal, the one that sorted later as received wins.
std::map<std::string, std::string> normalise_release_notes(const Json& by_language);

// What a received manifest body means for this version: decoding, validation and comparison.
// The skipped version is applied afterwards by the command, which reads it only when needed.
UpdateCheck evaluate_manifest(std::string_view body, std::string_view current_version,
                              bool manifest_env_present);

struct CheckDeps {
    UpdateSettings& settings;
    HttpTransport& http;
    EnvLookup env;
    std::string current_version;
};

// Network and manifest problems come back as status "error" with a reason.
Result<UpdateCheck> cmd_check_update(const CheckDeps& deps);

}  // namespace quorvin::update
