// The update manifest as a hostile or broken server may answer it, judged against this build's
// version with and without the test address override.
#include "fuzz_support.hpp"
#include "update/update_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    for (const bool manifest_env_present : {false, true}) {
        const auto check =
            update::evaluate_manifest(fuzz::text(data, size), "0.1.12", manifest_env_present);
        fuzz::check(
            check.status == "available" || check.status == "current" || check.status == "error",
            "the check has a known status");
        if (check.status == "available") {
            fuzz::check(check.download_url &&
                            update::download_url_allowed(*check.download_url, manifest_env_present),
                        "an offered download has an allowed address");
        }
        const auto back = update::update_check_from_json(update::update_check_to_json(check));
        fuzz::check(back && *back == check, "the check survives its way to the update window");
    }
    return 0;
}
