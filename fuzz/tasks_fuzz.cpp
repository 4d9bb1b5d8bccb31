// A project's task list as a hostile or broken server may answer it, then the answer to a
// task the user creates: the first line is the list, the rest the created task.
#include "fuzz_support.hpp"
#include "server_answer.hpp"
#include "tasks/tasks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    const auto [list, created] = fuzz::split_first_line(fuzz::text(data, size));
    fuzz::answer_with({list}, [](const ApiServices& services) {
        return cmd_list_tasks("6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e", services);
    });
    fuzz::answer_with({created}, [](const ApiServices& services) {
        return cmd_create_task("6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e", "Review", std::nullopt,
                               "todo", services);
    });
    return 0;
}
