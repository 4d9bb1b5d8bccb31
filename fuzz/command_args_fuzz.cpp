// A page-to-agent request as the bridge receives it: its `args` read with every reader and
// argument name the command table uses.
#include "commands/command_args.hpp"
#include "fuzz_support.hpp"
#include "settings/settings.hpp"
#include "update/update_check.hpp"

namespace {

template <class T>
void touch(const quorvin::Result<T>& result) {
    if (!result)
        (void)result.error().chain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    const std::string_view input = fuzz::text(data, size);
    const Json request = Json::parse(input.begin(), input.end(), nullptr, false);
    if (request.is_discarded())
        return 0;
    const Json args =
        request.is_object() && request.contains("args") ? request["args"] : Json::object();
    const CommandArgs reader("cmd_fuzz", args);
    for (const auto* name : {"code", "language", "level", "message", "name", "path", "projectId",
                             "status", "token", "url", "version"}) {
        touch(reader.text(name));
    }
    touch(reader.boolean("enabled"));
    for (const auto* name : {"description", "projectId", "taskId"})
        touch(reader.optional_text(name));
    touch(reader.optional_boolean("billable"));
    touch(reader.optional_u64("size"));
    touch(reader.object("settings", settings_from_json));
    touch(reader.object("check", update::update_check_from_json));
    return 0;
}
