#include "core/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace quorvin {
namespace fs = std::filesystem;

namespace {

Status write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(Error(os_error_text(errno), errno));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Status write_durably(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(Error(os_error_text(errno), errno));
    Status status = write_all(fd, text);
    if (status && ::fsync(fd) != 0)
        status = fail(Error(os_error_text(errno), errno));
    if (::close(fd) != 0 && status)
        status = fail(Error(os_error_text(errno), errno));
    return status;
}

Status replace_file(const fs::path& path, const fs::path& temporary, std::string_view text) {
    if (auto written = write_durably(temporary, text); !written) {
        return fail(
            std::move(written.error()).context(fmt::format("writing {}", temporary.string())));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(Error(os_error_text(error), error)
                        .context(fmt::format("renaming to {}", path.string())));
    }
    return {};
}

Result<std::string> read_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(Error(os_error_text(errno), errno));
    std::string text;
    std::array<char, 8192> chunk;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return fail(Error(os_error_text(error), error));
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace quorvin
