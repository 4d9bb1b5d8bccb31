#pragma once

#include <sys/types.h>

#include <vector>

namespace quorvin::e2e {

// Direct children of a process, from /proc.
std::vector<pid_t> child_processes(pid_t parent);
// `root` and every process below it (the agent, its window process and the web engine's).
std::vector<pid_t> process_tree(pid_t root);

}  // namespace quorvin::e2e
