#include "commands/command_router.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <exception>
#include <memory>

#include "core/log.hpp"

namespace quorvin {

CommandRouter::CommandRouter(std::vector<Command> table, CommandPools pools,
                             std::function<void(std::string_view)> record_panic)
    : table_(std::move(table)), pools_(pools), record_panic_(std::move(record_panic)) {}

const Command* CommandRouter::find(std::string_view name) const {
    for (const auto& command : table_) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

std::vector<std::string_view> CommandRouter::names() const {
    std::vector<std::string_view> out;
    for (const auto& command : table_)
        out.push_back(command.name);
    return out;
}

bool CommandRouter::dispatch(std::string_view name, Json args, Reply reply) const {
    const Command* command = find(name);
    if (!command)
        return false;
    if (command->lane == Lane::local) {
        pools_.local.spawn([this, command, args = std::move(args), reply = std::move(reply)] {
            reply(run_command(*command, args, record_panic_));
        });
        return true;
    }
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    std::function<void()> task = [this, command, args = std::move(args), shared_reply] {
        (*shared_reply)(run_command(*command, args, record_panic_));
    };
    if (!pools_.network.try_spawn(task))
        (*shared_reply)(std::unexpected(too_many_commands_text(command->name)));
    return true;
}

CommandAnswer run_command(const Command& command, const Json& args,
                          const std::function<void(std::string_view)>& record_panic) {
    try {
        auto result = command.run(CommandArgs(command.name, args));
        if (!result)
            return std::unexpected(result.error().message());
        return std::move(*result);
    } catch (const std::exception& e) {
        // A failing command must not take the whole agent down with it: record it like a crash,
        // and let the page's promise settle instead of waiting forever.
        const std::string line = fmt::format("PANIC at <unknown location>: {}", e.what());
        record_panic(line);
        const std::string report = fmt::format("command {} failed: {}\n", command.name, e.what());
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, report.data(), report.size());
        return std::unexpected(fmt::format("command {} failed: {}", command.name, e.what()));
    }
}

std::string too_many_commands_text(std::string_view name) {
    return fmt::format("command {} refused: too many commands are waiting for the network", name);
}

std::string unknown_command_text(std::string_view name) {
    return fmt::format("command {} not found", name);
}

}  // namespace quorvin
