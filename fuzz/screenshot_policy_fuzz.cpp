// GET /screenshots/agent-config as a hostile or broken server may answer it.
#include "fuzz_support.hpp"
#include "screenshot/agent_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)quorvin::screenshot::parse_agent_screenshot_config(quorvin::fuzz::text(data, size));
    return 0;
}
