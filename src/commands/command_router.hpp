#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_args.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/startup_log.hpp"
#include "core/worker_pool.hpp"

namespace quorvin {

// Where a command runs. Local commands (settings, status, the log) answer at once from this
// machine and never wait behind a command that waits on the network or the keyring.
enum class Lane { local, network };

// One entry of the command table: the exact name the pages call and the body that runs it.
// The body parses its own arguments through CommandArgs before doing anything.
struct Command {
    std::string_view name;
    std::function<Result<Json>(const CommandArgs&)> run;
    Lane lane = Lane::network;
};

// The two lanes' threads. Network commands each get a thread of their own up to the network
// pool's limit, far above what the pages issue; past it a command is refused, never queued.
struct CommandPools {
    WorkerPool& local;
    WorkerPool& network;
};

// What the page receives: the JSON success value, or the error text (outermost message only).
using CommandAnswer = std::expected<Json, std::string>;

// Selects a command by its exact name and runs it on its lane's pool, never on the caller's
// thread, so a command waiting on the network or a lock never blocks the windows.
class CommandRouter {
  public:
    using Reply = std::function<void(CommandAnswer)>;

    // A body that throws is recorded like a crash through `record_panic` (the start-up log).
    CommandRouter(std::vector<Command> table, CommandPools pools,
                  std::function<void(std::string_view)> record_panic = append_startup_line);

    // False, without calling `reply`, when no command has this name (the caller answers those).
    // Otherwise `reply` is called once, on a worker thread, when the command has ended (or on
    // the caller's thread when too many commands are in flight).
    bool dispatch(std::string_view name, Json args, Reply reply) const;

    bool has(std::string_view name) const { return find(name) != nullptr; }
    std::vector<std::string_view> names() const;

  private:
    const Command* find(std::string_view name) const;

    std::vector<Command> table_;
    CommandPools pools_;
    std::function<void(std::string_view)> record_panic_;
};

// Runs one command body on the current thread and turns its outcome into the page's answer; a
// body that throws is answered and its line goes to `record_panic`.
CommandAnswer run_command(const Command& command, const Json& args,
                          const std::function<void(std::string_view)>& record_panic);

// The answer when the network lane is full.
std::string too_many_commands_text(std::string_view name);

// The answer to a name that is not in the table.
std::string unknown_command_text(std::string_view name);

}  // namespace quorvin
