#include "core/startup_log.hpp"

#include "core/paths.hpp"
#include "core/private_file.hpp"
#include "core/time.hpp"

namespace quorvin {

void append_startup_line(std::string_view text) {
    const auto dirs = resolve_dirs();
    if (!dirs || !create_dir_all(dirs->log_dir))
        return;
    // One write call, so concurrent writers (the panic hook on another thread) never interleave.
    append_private(dirs->log_dir / "startup.log", fmt::format("{} {}\n", unix_now(), text));
}

}  // namespace quorvin
