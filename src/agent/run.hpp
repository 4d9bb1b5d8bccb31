#pragma once

namespace quorvin {

// The entry operation: starts the agent and returns only by ending the process.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quorvin
