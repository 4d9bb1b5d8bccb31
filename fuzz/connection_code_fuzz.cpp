// A pasted connection code, whatever the user puts in the pairing field, imported into a fake
// keyring and settings file.
#include "connection_code/connection_code.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    const std::string_view input = fuzz::text(data, size);
    if (const auto code = parse_connection_code(input)) {
        fuzz::check(is_canonical_uuid(code->workspace_id), "the workspace is a UUID");
        fuzz::check(!code->api_base_url.ends_with('/'), "the address has no trailing slash");
    }
    AgentSettings saved;
    const PairingTargets targets{
        .store_token = [](std::string_view) -> Status { return {}; },
        .update_settings = [&saved](const SettingsChange& change) -> Status {
            AgentSettings settings = default_settings();
            if (auto changed = change(settings); !changed)
                return changed;
            saved = settings;
            return {};
        },
        .startup_line = [](std::string_view) {},
    };
    if (cmd_import_connection_code(input, targets))
        (void)settings_file_text(saved);
    return 0;
}
