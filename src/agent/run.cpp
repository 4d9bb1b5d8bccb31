#include "agent/run.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/desktop_platform.hpp"
#include "agent/panic_hook.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/startup_log.hpp"
#include "core/version.hpp"
#include "local_db/housekeeping.hpp"
#include "local_db/open.hpp"

namespace quorvin {

void run(int argc, char** argv) {
    install_panic_hook();
    append_startup_line("----------------------------------------");
    append_startup_line(std::string("startup.begin version=") + std::string(app_version));
    log::init();
    append_startup_line("logger.ready");
    append_startup_line(
        "token_store.persistent (secret-service; needs a running org.freedesktop.secrets "
        "provider)");

    const std::vector<std::string> args(argv, argv + argc);
    std::unique_ptr<AgentApp> app = start_app(args);

    // The local buffer. An unresolvable home leaves it in memory (problem Inaccessible);
    // the open creates the data directory, takes the agent.lock role and never fails.
    std::optional<std::filesystem::path> data_dir;
    if (auto dirs = resolve_dirs())
        data_dir = dirs->data_dir;
    LocalBuffer buffer = open_local_buffer(data_dir);
    const HousekeepingReport housekeeping = run_startup_housekeeping(buffer);
    append_startup_line(startup_result_line(buffer));

    // The tracker around the buffer, and the state every command reaches.
    AppState state(std::make_shared<Tracker>(std::move(buffer)));
    if (housekeeping.recovered_seconds)
        state.tracker->status.record_recovered(*housekeeping.recovered_seconds);

    // The desktop platform, its setup hook and the event loop; never returns.
    run_desktop_platform(args, std::move(app), state);
}

}  // namespace quorvin
