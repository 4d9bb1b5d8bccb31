// The workspace's project list as a hostile or broken server may answer it.
#include "fuzz_support.hpp"
#include "server_answer.hpp"
#include "tasks/tasks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    fuzz::answer_with({fuzz::text(data, size)},
                      [](const ApiServices& services) { return cmd_list_projects(services); });
    return 0;
}
