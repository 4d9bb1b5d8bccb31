#include "core/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvin {
namespace {

constexpr mode_t owner_only = S_IRUSR | S_IWUSR;

// Takes away what group and others may do; the owner keeps what it had (a file the user made
// read-only stays so).
void narrow(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)))
        ::fchmod(fd, info.st_mode & S_IRWXU);
}

int open_private(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, owner_only);
    if (fd >= 0)
        narrow(fd);
    return fd;
}

}  // namespace

void narrow_to_owner(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    narrow(fd);
    ::close(fd);
}

Status ensure_private_file(const std::filesystem::path& path) {
    const int fd = open_private(path, O_RDWR);
    if (fd < 0) {
        const int err = errno;
        return fail(
            Error(std::strerror(err), err).context(fmt::format("opening {}", path.string())));
    }
    ::close(fd);
    return {};
}

bool append_private(const std::filesystem::path& path, std::string_view text) {
    const int fd = open_private(path, O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
    return written == static_cast<ssize_t>(text.size());
}

}  // namespace quorvin
