#include "core/startup_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/paths.hpp"
#include "core/time.hpp"

namespace quorvin {

void append_startup_line(std::string_view text) {
    const auto dirs = resolve_dirs();
    if (!dirs || !create_dir_all(dirs->log_dir))
        return;
    const std::string path = (dirs->log_dir / "startup.log").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const std::string line = fmt::format("{} {}\n", unix_now(), text);
    // One write call, so concurrent writers (the panic hook on another thread) never interleave.
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace quorvin
