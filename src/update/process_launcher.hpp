#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace quorvin::update {

// Starts a program as a new process without arguments, with the current environment, and does
// not wait for it.
class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    virtual Status launch(const std::filesystem::path& program) = 0;
};

// posix_spawn; the child inherits no descriptor beyond standard input, output and error, so it
// holds none of this process's files (the agent lock, the database) once this one is gone.
class PosixProcessLauncher final : public ProcessLauncher {
  public:
    Status launch(const std::filesystem::path& program) override;
};

}  // namespace quorvin::update
