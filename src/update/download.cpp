#include "update/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "update/sha256.hpp"

namespace quorvin::update {
namespace fs = std::filesystem;
namespace {

constexpr auto download_time_limit = std::chrono::seconds(600);

// The temporary file a download streams into; removed unless it was given its final name.
class PartFile {
  public:
    explicit PartFile(fs::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0)
            errno_ = errno;
    }
    ~PartFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && errno_ != EEXIST)
            ::unlink(path_.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool ok() const { return fd_ >= 0 && errno_ == 0; }
    std::string error_text() const { return os_error_text(errno_); }

    bool write(std::string_view data) {
        while (!data.empty()) {
            const auto written = ::write(fd_, data.data(), data.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                errno_ = errno;
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Flushes, closes and renames over `final_path`.
    bool commit(const fs::path& final_path) {
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            errno_ = errno;
            fd_ = -1;
            return false;
        }
        fd_ = -1;
        if (::rename(path_.c_str(), final_path.c_str()) != 0) {
            errno_ = errno;
            return false;
        }
        committed_ = true;
        return true;
    }

  private:
    fs::path path_;
    int fd_ = -1;
    int errno_ = 0;
    bool committed_ = false;
};

}  // namespace

Result<fs::path> updates_dir(const EnvLookup& env) {
    auto dirs = resolve_dirs(env);
    if (!dirs)
        return std::unexpected(dirs.error());
    return dirs->data_dir / "updates";
}

Result<std::string> cmd_download_update(HttpTransport& http, const EnvLookup& env,
                                        std::string_view url, std::string_view sha256,
                                        std::optional<std::uint64_t> size) {
    auto& log = log::get();
    auto dir = updates_dir(env);
    if (!dir)
        return fail(dir.error().message());
    if (auto created = create_dir_all(*dir); !created)
        return fail(created.error().message());

    // The digest names the file: anything but 64 hex digits could never match, and must not
    // reach a path.
    const auto expected = text::ascii_lower(text::trim(sha256));
    if (!is_sha256_hex(expected))
        return fail("download.digest");
    const fs::path final_path = *dir / fmt::format("quorvin-setup-{}.exe", expected.substr(0, 16));
    PartFile part(*dir / fmt::format(".quorvin-setup-{}.part", new_uuid_v4()));
    if (!part.ok())
        return fail(part.error_text());

    const std::uint64_t announced = size.value_or(0);
    std::uint64_t received = 0;
    bool oversized = false;
    Sha256 digest;
    log.info("update.download begin");
    const auto fetched =
        fetch(http, std::string(url), download_time_limit, [&](std::string_view chunk) {
            received += chunk.size();
            if (announced != 0 && received > announced) {
                oversized = true;
                return false;
            }
            digest.update(chunk);
            return part.write(chunk);
        });
    switch (fetched.outcome) {
        case FetchOutcome::complete:
            break;
        case FetchOutcome::no_answer:
            return fail("download.unreachable");
        case FetchOutcome::bad_status:
            return fail("download.http");
        case FetchOutcome::body_failed:
            return fail("download.truncated");
        case FetchOutcome::stopped:
            if (!oversized)
                return fail(part.error_text());
            break;
    }
    if (announced != 0 && received != announced) {
        log.info("update.download size mismatch");
        return fail("download.size");
    }
    if (digest.hex_digest() != expected) {
        log.info("update.download digest MISMATCH");
        return fail("download.digest");
    }
    log.info("update.download digest ok, {} bytes", received);
    if (!part.commit(final_path))
        return fail(part.error_text());
    log.info("update.download saved");
    return final_path.string();
}

}  // namespace quorvin::update
