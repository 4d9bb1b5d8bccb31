#include "app/run.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/panic_hook.hpp"
#include "app/version.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/startup_log.hpp"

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

    const std::vector<std::string> args(argv + 1, argv + argc);
    (void)args;
    std::exit(0);
}

}  // namespace quorvin
