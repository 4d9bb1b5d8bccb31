#include "local_db/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace quorvin {
namespace {

// Lock files held by this process, by path; their descriptors stay open until exit.
struct Holder {
    std::mutex mutex;
    std::map<std::string, int> held;
};

Holder& holder() {
    // Never destroyed: the locks must outlive every static that might still use the buffer.
    static auto* instance = new Holder;
    return *instance;
}

}  // namespace

ProcessRole acquire_process_role(const std::filesystem::path& lock_path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(lock_path, ec);
    const std::string key = (ec ? lock_path : absolute).lexically_normal().string();

    auto& h = holder();
    std::lock_guard lock(h.mutex);
    if (h.held.contains(key))
        return ProcessRole::primary;

    // Close-on-exec: a program started by this one (the updater's relaunch) must not inherit
    // the lock and leave its successor secondary.
    const int fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return ProcessRole::primary;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? ProcessRole::secondary : ProcessRole::primary;
    }
    h.held.emplace(key, fd);
    return ProcessRole::primary;
}

}  // namespace quorvin
