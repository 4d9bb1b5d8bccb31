#include "screenshot/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "activity_capture/window_text.hpp"
#include "core/log.hpp"
#include "core/uuid.hpp"

namespace quorvin::screenshot {
namespace {

// Creates or replaces the file. Screen content is private: only the user may read it.
Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(os_error_text(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fail(os_error_text(error));
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0)
        return fail(os_error_text(errno));
    return {};
}

Status store_one(LocalBuffer& buffer, std::string_view workspace_id,
                 const MonitorCapture& capture) {
    std::string id = new_uuid_v4();
    const std::filesystem::path path = buffer.capture_dir() / (id + ".jpg");
    std::string path_text = activity::decode_utf8_lossy(path.native());
    if (auto written = write_file(path, capture.jpeg); !written)
        return std::unexpected(
            std::move(written.error()).context(fmt::format("writing screenshot {}", path_text)));
    NewScreenshot row;
    row.id = std::move(id);
    row.workspace_id = std::string(workspace_id);
    row.captured_at = unix_seconds(capture.captured_at);
    row.captured_timezone = std::nullopt;
    row.monitor_index = capture.monitor_index;
    row.monitor_name = capture.monitor_name;
    row.width_px = capture.width;
    row.height_px = capture.height;
    row.file_format = "jpeg";
    row.file_path = std::move(path_text);
    row.file_size_bytes = std::int64_t(capture.jpeg.size());
    row.time_entry_id = std::nullopt;
    row.blurred = capture.blurred;
    return buffer.enqueue_screenshot(row);
}

}  // namespace

std::size_t store_captures(LocalBuffer& buffer, std::string_view workspace_id,
                           const std::vector<MonitorCapture>& captures) {
    std::size_t stored = 0;
    for (const MonitorCapture& capture : captures) {
        if (auto ok = store_one(buffer, workspace_id, capture); !ok) {
            log::get(log::tracker).error("screenshot enqueue failed: {}", ok.error().message());
            continue;
        }
        ++stored;
    }
    return stored;
}

}  // namespace quorvin::screenshot
