#include "local_db/salvage.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "local_db/open_steps.hpp"

namespace quorvin::salvage {
namespace fs = std::filesystem;
namespace {

using std::int64_t;

constexpr std::array<std::string_view, 3> companion_suffixes{"-journal", "-wal", "-shm"};
constexpr std::size_t kept_moved_aside = 5;

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    return fs::path(path.string() + std::string(suffix));
}

bool path_taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool rename_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

}  // namespace

fs::path choose_moved_aside_path(const fs::path& db_path, SystemTime now) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds(now));
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = db_path.string() + ".corrupt-" + stamp;
    for (int counter = 1;; ++counter) {
        const fs::path candidate =
            counter == 1 ? fs::path(base) : fs::path(fmt::format("{}-{}", base, counter));
        const bool taken =
            path_taken(candidate) || std::ranges::any_of(companion_suffixes, [&](auto suffix) {
                return path_taken(with_suffix(candidate, suffix));
            });
        if (!taken)
            return candidate;
    }
}

void prune_moved_aside(const fs::path& db_path) {
    const std::string prefix = db_path.filename().string() + ".corrupt-";
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(db_path.parent_path(), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        const bool companion = std::ranges::any_of(
            companion_suffixes, [&](auto suffix) { return name.ends_with(suffix); });
        if (name.starts_with(prefix) && !companion)
            names.push_back(std::move(name));
    }
    if (names.size() <= kept_moved_aside)
        return;
    std::ranges::sort(names);
    for (std::size_t i = 0; i + kept_moved_aside < names.size(); ++i) {
        const fs::path old = db_path.parent_path() / names[i];
        fs::remove(old, ec);
        for (auto suffix : companion_suffixes)
            fs::remove(with_suffix(old, suffix), ec);
    }
}

LocalBuffer salvage_damaged(const fs::path& db_path, DbProblem problem, const Clock& clock) {
    const fs::path moved = choose_moved_aside_path(db_path, clock.now());
    if (!rename_file(db_path, moved))
        return open_steps::in_memory_fallback(problem, db_path, std::nullopt, false);

    // The companions follow the main file. When one cannot, everything moved so far goes back,
    // so the file left in place keeps its journal and its write-ahead log.
    std::vector<std::string_view> followed;
    for (auto suffix : companion_suffixes) {
        if (!path_taken(with_suffix(db_path, suffix)))
            continue;
        if (rename_file(with_suffix(db_path, suffix), with_suffix(moved, suffix))) {
            followed.push_back(suffix);
            continue;
        }
        rename_file(moved, db_path);
        for (auto back : followed)
            rename_file(with_suffix(moved, back), with_suffix(db_path, back));
        return open_steps::in_memory_fallback(problem, db_path, std::nullopt, false);
    }

    auto db = open_steps::open_and_check(db_path);
    if (!db)
        return open_steps::in_memory_fallback(problem, db_path, moved.string(), false);

    const fs::path capture_dir = open_steps::capture_dir_for(db_path);
    const SalvageCounts counts = copy_back(*db, moved, capture_dir, unix_seconds(clock.now()));
    prune_moved_aside(db_path);
    return LocalBuffer(std::move(*db), BufferInfo{.capture_dir = capture_dir,
                                                  .persistent = true,
                                                  .secondary = false,
                                                  .state = DbState::recovered,
                                                  .problem = problem,
                                                  .moved_aside_path = moved.string(),
                                                  .salvage_counts = counts});
}

}  // namespace quorvin::salvage
