// GET /app-usage/settings as a hostile or broken server may answer it.
#include "fuzz_support.hpp"
#include "tracker_model/app_usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)quorvin::parse_app_usage_settings(quorvin::fuzz::text(data, size));
    return 0;
}
