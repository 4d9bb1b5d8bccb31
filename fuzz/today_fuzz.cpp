// Today's tracked time from a hostile or broken server: the first line answers GET /me, the
// rest GET /time-entries.
#include "api/today.hpp"
#include "fuzz_support.hpp"
#include "server_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    const auto [me, entries] = fuzz::split_first_line(fuzz::text(data, size));
    fuzz::answer_with({me, entries}, [](const ApiServices& services) {
        return cmd_today_tracked_seconds(services);
    });
    return 0;
}
