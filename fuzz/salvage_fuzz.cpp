// A damaged agent.db, as a crash or a failing disk may leave it: every row that can still be
// read is copied into a fresh buffer, then the start-up open judges the file and, when it finds
// damage, moves it aside and salvages it.
#include <fstream>

#include "fuzz_support.hpp"
#include "local_db/open_steps.hpp"
#include "local_db/salvage.hpp"
#include "support/manual_clock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    namespace fs = std::filesystem;
    const fs::path dir = fuzz::scratch_dir() / "data";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path db_path = dir / "agent.db";
    const std::string_view input = fuzz::text(data, size);
    std::ofstream(db_path, std::ios::binary).write(input.data(), input.size());

    constexpr std::int64_t now = 1'767'225'600;  // 2026-01-01, after the seed's rows
    const fs::path capture = dir / "screenshots";
    if (auto target = open_steps::open_memory(capture))
        (void)salvage::copy_back(*target, db_path, capture, now);

    auto opened = open_steps::open_and_check(db_path);
    if (!opened && is_damage(opened.error().problem)) {
        const testing::ManualClock clock(from_unix_seconds(now));
        const LocalBuffer buffer = salvage::salvage_damaged(db_path, opened.error().problem, clock);
        (void)buffer.salvage_counts().total();
    }
    return 0;
}
