#include "update/update_check.hpp"

#include "core/log.hpp"
#include "core/text.hpp"
#include "update/semver.hpp"
#include "update/sha256.hpp"

namespace quorvin::update {
namespace {

constexpr auto check_time_limit = std::chrono::seconds(15);
// A manifest is a few hundred bytes; anything this large is not one.
constexpr std::size_t max_manifest_bytes = 1 << 20;

UpdateCheck plain_result(std::string status, std::string_view current_version) {
    UpdateCheck check;
    check.status = std::move(status);
    check.current_version = std::string(current_version);
    return check;
}

UpdateCheck error_result(std::string_view current_version, std::string reason) {
    auto check = plain_result("error", current_version);
    check.reason = std::move(reason);
    return check;
}

struct Manifest {
    std::string version;
    std::string download_url;
    std::string sha256;
    std::optional<std::uint64_t> size;
    std::optional<std::string> release_notes;
    Json release_notes_by_language;
};

std::optional<Manifest> decode_manifest(std::string_view body) {
    const auto json = parse_json_strict(body);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto member = [&](const char* name) -> const Json* {
        const auto it = json->find(name);
        return it == json->end() ? nullptr : &*it;
    };
    const auto nullable = [&](const char* name, auto accepts) {
        const auto* value = member(name);
        return !value || value->is_null() || accepts(*value);
    };
    Manifest manifest;
    for (const auto& [name, target] :
         {std::pair{"version", &manifest.version}, std::pair{"downloadUrl", &manifest.download_url},
          std::pair{"sha256", &manifest.sha256}}) {
        const auto* value = member(name);
        if (!value || !value->is_string())
            return std::nullopt;
        *target = value->get<std::string>();
    }
    const auto is_string_map = [](const Json& v) {
        if (!v.is_object())
            return false;
        for (const auto& item : v.items()) {
            if (!item.value().is_string())
                return false;
        }
        return true;
    };
    if (!nullable("size", [](const auto& v) { return v.is_number_unsigned(); }) ||
        !nullable("releaseNotes", [](const auto& v) { return v.is_string(); }) ||
        !nullable("releaseNotesByLanguage", is_string_map) ||
        !nullable("publishedAt", [](const auto& v) { return v.is_string(); })) {
        return std::nullopt;
    }
    if (const auto* size = member("size"); size && !size->is_null())
        manifest.size = size->get<std::uint64_t>();
    if (const auto* notes = member("releaseNotes"); notes && !notes->is_null())
        manifest.release_notes = notes->get<std::string>();
    if (const auto* notes = member("releaseNotesByLanguage"); notes && !notes->is_null())
        manifest.release_notes_by_language = *notes;
    return manifest;
}

// "http://localhost" must be the whole host, not the start of "localhost.example.com".
bool starts_with_host(std::string_view url, std::string_view prefix) {
    if (!url.starts_with(prefix))
        return false;
    const auto rest = url.substr(prefix.size());
    return rest.empty() || rest.front() == ':' || rest.front() == '/' || rest.front() == '?' ||
           rest.front() == '#';
}

std::string log_version(const UpdateCheck& check) {
    return check.new_version.value_or("-");
}

}  // namespace

Json update_check_to_json(const UpdateCheck& check) {
    Json notes = Json::object();
    for (const auto& [language, text] : check.release_notes_by_language)
        notes[language] = text;
    return Json{
        {"status", check.status},
        {"currentVersion", check.current_version},
        {"newVersion", json_or_null(check.new_version)},
        {"downloadUrl", json_or_null(check.download_url)},
        {"sha256", json_or_null(check.sha256)},
        {"size", json_or_null(check.size)},
        {"releaseNotes", json_or_null(check.release_notes)},
        {"releaseNotesByLanguage", std::move(notes)},
        {"reason", json_or_null(check.reason)},
    };
}

Result<UpdateCheck> update_check_from_json(const Json& json) {
    if (!json.is_object())
        return fail("invalid type: expected an UpdateCheck object");
    UpdateCheck check;
    const auto read_text = [&](const char* name,
                               bool required) -> Result<std::optional<std::string>> {
        const auto it = json.find(name);
        if (it == json.end() || it->is_null()) {
            if (required)
                return fail("missing field `{}`", name);
            return std::nullopt;
        }
        if (!it->is_string())
            return fail("invalid type for `{}`: expected a string", name);
        return it->get<std::string>();
    };
    const std::pair<const char*, std::optional<std::string>*> optional_texts[] = {
        {"newVersion", &check.new_version}, {"downloadUrl", &check.download_url},
        {"sha256", &check.sha256},          {"releaseNotes", &check.release_notes},
        {"reason", &check.reason},
    };
    for (const auto& [name, target] : optional_texts) {
        auto value = read_text(name, false);
        if (!value)
            return std::unexpected(value.error());
        *target = std::move(*value);
    }
    auto status = read_text("status", true);
    auto current = read_text("currentVersion", true);
    if (!status)
        return std::unexpected(status.error());
    if (!current)
        return std::unexpected(current.error());
    check.status = **status;
    check.current_version = **current;
    if (const auto it = json.find("size"); it != json.end() && !it->is_null()) {
        if (!it->is_number_unsigned())
            return fail("invalid type for `size`: expected an unsigned integer");
        check.size = it->get<std::uint64_t>();
    }
    if (const auto it = json.find("releaseNotesByLanguage"); it != json.end() && !it->is_null()) {
        if (!it->is_object())
            return fail("invalid type for `releaseNotesByLanguage`: expected an object");
        for (const auto& [language, notes] : it->items()) {
            if (!notes.is_string())
                return fail("invalid type for `releaseNotesByLanguage`: expected strings");
            check.release_notes_by_language[language] = notes.get<std::string>();
        }
    }
    return check;
}

std::optional<std::string> manifest_address(const EnvLookup& env,
                                            const std::optional<std::string>& api_base_url) {
    if (const auto from_env = env(manifest_url_env)) {
        if (const auto value = text::trim(*from_env); !value.empty())
            return std::string(value);
    }
    if (!api_base_url)
        return std::nullopt;
    auto base = text::trim(*api_base_url);
    while (base.ends_with('/'))
        base.remove_suffix(1);
    if (base.ends_with("/api"))
        base.remove_suffix(4);
    if (base.empty())
        return std::nullopt;
    return fmt::format("{}/downloads/desktop-linux-latest.json", base);
}

bool download_url_allowed(std::string_view url, bool manifest_env_present) {
    if (url.starts_with("https://"))
        return true;
    return manifest_env_present &&
           (starts_with_host(url, "http://127.0.0.1") || starts_with_host(url, "http://localhost"));
}

std::map<std::string, std::string> normalise_release_notes(const Json& by_language) {
    std::map<std::string, std::string> notes;
    if (!by_language.is_object())
        return notes;
    // Sorted by the keys as received, so a later one overwrites an earlier one that normalises
    // to the same language.
    std::map<std::string, std::string> received;
    for (const auto& [key, value] : by_language.items()) {
        if (value.is_string())
            received[key] = value.get<std::string>();
    }
    for (const auto& [key, value] : received) {
        auto language = text::ascii_lower(text::trim(key));
        const auto note = text::trim(value);
        if (!language.empty() && !note.empty())
            notes[std::move(language)] = std::string(note);
    }
    return notes;
}

UpdateCheck evaluate_manifest(std::string_view body, std::string_view current_version,
                              bool manifest_env_present) {
    const auto manifest = decode_manifest(body);
    if (!manifest)
        return error_result(current_version, "manifest.not_json");
    const auto version = text::trim(manifest->version);
    const auto offered = parse_semver(version);
    if (!offered)
        return error_result(current_version, "manifest.bad_version");
    const auto url = text::trim(manifest->download_url);
    if (url.empty())
        return error_result(current_version, "manifest.missing_url");
    if (!download_url_allowed(url, manifest_env_present))
        return error_result(current_version, "manifest.insecure_url");
    const auto digest = text::trim(manifest->sha256);
    if (digest.empty())
        return error_result(current_version, "manifest.missing_sha256");
    if (!is_sha256_hex(digest))
        return error_result(current_version, "manifest.bad_sha256");
    auto notes = normalise_release_notes(manifest->release_notes_by_language);

    const auto current = parse_semver(current_version);
    if (!current)
        return error_result(current_version, "manifest.bad_version");
    if (compare_versions(*offered, *current) <= 0)
        return plain_result("current", current_version);

    auto check = plain_result("available", current_version);
    check.new_version = std::string(version);
    check.download_url = std::string(url);
    check.sha256 = text::ascii_lower(digest);
    check.size = manifest->size;
    check.release_notes = manifest->release_notes;
    check.release_notes_by_language = std::move(notes);
    return check;
}

Result<UpdateCheck> cmd_check_update(const CheckDeps& deps) {
    auto& log = log::get();
    std::optional<std::string> api_base_url;
    if (!deps.env(manifest_url_env) || text::trim(*deps.env(manifest_url_env)).empty()) {
        auto base = deps.settings.api_base_url();
        if (!base)
            return plain_result("current", deps.current_version);
        api_base_url = std::move(*base);
    }
    const auto address = manifest_address(deps.env, api_base_url);
    if (!address)
        return plain_result("current", deps.current_version);

    std::string body;
    const auto fetched = fetch(deps.http, *address, check_time_limit, [&](std::string_view chunk) {
        if (body.size() + chunk.size() > max_manifest_bytes)
            return false;
        body.append(chunk);
        return true;
    });
    switch (fetched.outcome) {
        case FetchOutcome::complete:
            break;
        case FetchOutcome::no_answer:
            log.info("update.check unreachable");
            return error_result(deps.current_version, "network.unreachable");
        case FetchOutcome::bad_status:
            log.info("update.check http status {}", fetched.status);
            return error_result(deps.current_version, "network.http");
        case FetchOutcome::body_failed:
        case FetchOutcome::stopped:
            log.info("update.check unreadable body");
            return error_result(deps.current_version, "network.unreadable");
    }
    const bool env_present = deps.env(manifest_url_env).has_value();
    auto check = evaluate_manifest(body, deps.current_version, env_present);
    if (check.status == "available") {
        const auto skipped = deps.settings.skipped_update_version();
        if (skipped && *skipped) {
            const auto version = text::trim(**skipped);
            if (!version.empty() && version == *check.new_version)
                check = plain_result("current", deps.current_version);
        }
    }
    log.info("update.check status={} current={} new={}", check.status, check.current_version,
             log_version(check));
    return check;
}

}  // namespace quorvin::update
