// settings.json as the user or a broken disk may leave it: parsed from text, written back and
// parsed again to the same record, and read through the file path with its normalisation.
#include <fstream>

#include "fuzz_support.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    const std::string_view input = fuzz::text(data, size);
    if (const auto parsed = parse_settings_text(input)) {
        const auto again = parse_settings_text(settings_file_text(*parsed));
        fuzz::check(again && *again == *parsed, "written settings read back the same");
    }
    const auto path = fuzz::scratch_dir() / "settings.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(input.data(), input.size());
    if (const auto loaded = load_settings_file(path))
        (void)settings_file_text(*loaded);
    return 0;
}
