#pragma once

#include <filesystem>

namespace quorvin {

enum class ProcessRole { primary, secondary };

// Takes the exclusive advisory lock on `lock_path` (agent.lock) without waiting. Another process
// holding it makes this one secondary. A lock file that cannot be opened or locked for any other
// reason counts as primary without a lock. An obtained lock is kept by a process-wide holder
// until the process ends; asking again for a path this process already holds answers primary.
ProcessRole acquire_process_role(const std::filesystem::path& lock_path);

}  // namespace quorvin
