#include "update/process_launcher.hpp"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace quorvin::update {

Status PosixProcessLauncher::launch(const std::filesystem::path& program) {
    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return fail(os_error_text(rc));
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail(os_error_text(rc));
    return {};
}

}  // namespace quorvin::update
