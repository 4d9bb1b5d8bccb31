#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace quorvin::e2e {

// Direct children of a process, from /proc.
std::vector<pid_t> child_processes(pid_t parent);
// `root` and every process below it (the agent, its window process and the web engine's).
std::vector<pid_t> process_tree(pid_t root);

// What /proc/<pid>/stat tells of a process.
struct ProcessStat {
    char state = '?';
    unsigned long long minor_faults = 0;
    double cpu_seconds = 0;  // user plus system time so far
    // The same of its children that have ended and were waited for.
    double ended_children_cpu_seconds = 0;
    long threads = 0;
};
// Nothing when the process is gone.
std::optional<ProcessStat> process_stat(pid_t pid);

// One figure of /proc/<pid>/smaps_rollup (`field` is "Pss:", "Rss:"...) in MB, summed over `pid`
// alone or over its whole tree.
double rollup_mb(pid_t pid, std::string_view field);
double tree_rollup_mb(pid_t root, std::string_view field);

}  // namespace quorvin::e2e
