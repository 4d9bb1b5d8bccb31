// GET /me as a hostile or broken server may answer it, read for the account panel.
#include "api/account.hpp"
#include "fuzz_support.hpp"
#include "server_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    fuzz::answer_with({fuzz::text(data, size)},
                      [](const ApiServices& services) { return cmd_account_info(services); });
    return 0;
}
