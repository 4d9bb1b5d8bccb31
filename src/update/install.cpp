#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "update/download.hpp"

namespace quorvin::update {
namespace fs = std::filesystem;
namespace {

// Contents and permission bits of a regular file into a new file at `to`, flushed to disk so
// that a crash after the swap cannot leave an empty program behind.
bool copy_regular_file(const fs::path& from, const fs::path& to) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    ::unlink(to.c_str());
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const auto got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const auto put = ::write(out.get(), buffer.data() + done, got - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return false;
            done += put;
        }
    }
    return ::fchmod(out.get(), info.st_mode & 07777) == 0 && ::fsync(out.get()) == 0 &&
           ::close(out.release()) == 0;
}

bool inside_updates_dir(const fs::path& package, const fs::path& updates) {
    std::error_code ec;
    const auto resolved_updates = fs::canonical(updates, ec);
    if (ec)
        return false;
    return package.parent_path() == resolved_updates;
}

// APPIMAGE, trimmed; only an absolute path is a usable target.
std::optional<fs::path> appimage_target(const EnvLookup& env) {
    const auto value = env("APPIMAGE");
    if (!value)
        return std::nullopt;
    const auto trimmed = text::trim(*value);
    if (trimmed.empty() || !trimmed.starts_with('/'))
        return std::nullopt;
    return fs::path(trimmed);
}

}  // namespace

fs::path staging_path(const fs::path& target) {
    return fs::path(target).replace_extension("new");
}

fs::path backup_path(const fs::path& target) {
    return fs::path(target.string() + ".old");
}

SwapOps system_swap_ops() {
    return SwapOps{
        .rename = [](const char* from, const char* to) { return std::rename(from, to); },
        .chmod = [](const char* path, unsigned mode) { return ::chmod(path, mode); },
    };
}

Status swap_appimage(const fs::path& package, const fs::path& target, const SwapOps& ops) {
    const auto staging = staging_path(target);
    const auto backup = backup_path(target);
    if (!copy_regular_file(package, staging)) {
        ::unlink(staging.c_str());
        return fail("install.copy_failed");
    }
    int rc;
    do {
        rc = ops.chmod(staging.c_str(), 0755);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::unlink(staging.c_str());
        return fail("install.chmod_failed");
    }
    // A plain removal: a backup name taken by something else makes the next step fail cleanly.
    std::error_code ignored;
    fs::remove(backup, ignored);
    if (ops.rename(target.c_str(), backup.c_str()) != 0) {
        ::unlink(staging.c_str());
        return fail("install.not_writable");
    }
    if (ops.rename(staging.c_str(), target.c_str()) != 0) {
        (void)ops.rename(backup.c_str(), target.c_str());
        ::unlink(staging.c_str());
        return fail("install.replace_failed");
    }
    fs::remove(backup, ignored);
    log::get().info("update.appimage replaced in place");
    return {};
}

Status cmd_install_update(const InstallDeps& deps, std::string_view path) {
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::path(path), ec))
        return fail("install.missing");
    const auto updates = updates_dir(deps.env);
    if (!updates)
        return fail(updates.error().message());
    const auto package = fs::canonical(fs::path(path), ec);
    if (ec || !inside_updates_dir(package, *updates))
        return fail("install.unexpected_path");
    // Without an AppImage to swap, the downloaded file would have to run as it is: refuse.
    const auto target = appimage_target(deps.env);
    if (!target)
        return fail("install.not_appimage");

    // A folder that cannot take the new file is refused before tracking stops: the user's run is
    // not ended for an update that cannot be installed.
    if (::access(target->parent_path().c_str(), W_OK) != 0)
        return fail("install.not_writable");

    deps.stop_tracking();

    if (auto swapped = swap_appimage(package, *target, system_swap_ops()); !swapped)
        return swapped;
    deps.release_instance_name();
    if (!deps.launcher.launch(*target)) {
        deps.reclaim_instance_name();
        return fail("install.launch");
    }
    log::get().info("update.install launched (update mode)");
    deps.schedule_exit(exit_delay);
    return {};
}

}  // namespace quorvin::update
