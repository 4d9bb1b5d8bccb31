// Two versions, one per line, as an update manifest and this build would give them: both are
// parsed, and their ordering must be a consistent total order.
#include "fuzz_support.hpp"
#include "update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    const auto [first, second] = fuzz::split_first_line(fuzz::text(data, size));
    const auto a = update::parse_semver(first);
    const auto b = update::parse_semver(second);
    if (a)
        fuzz::check(update::compare_versions(*a, *a) == 0, "a version equals itself");
    if (a && b) {
        const auto forward = update::compare_versions(*a, *b);
        const auto backward = update::compare_versions(*b, *a);
        fuzz::check((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0),
                    "comparison is antisymmetric");
    }
    return 0;
}
