#include "screenshot/wayland/screencopy_capturer.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "activity_capture/wayland/wayland_connection.hpp"
#include "screenshot/wayland/output_list.hpp"
#include "screenshot/wayland/shm_pixels.hpp"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace quorvin::screenshot::wayland {
namespace {

using activity::wayland::WaylandConnection;
using namespace std::chrono_literals;

// How long a compositor may take to answer a capture (it copies at its next frame).
constexpr auto capture_timeout = 5s;

// What the compositor said about one capture.
struct Frame {
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool offered = false;  // a readable shm layout came
    bool buffers_told = false;
    bool y_invert = false;
    bool ready = false;
    bool failed = false;
};

Frame& frame_of(void* data) {
    return *static_cast<Frame*>(data);
}

const zwlr_screencopy_frame_v1_listener frame_listener = {
    .buffer =
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
           std::uint32_t height, std::uint32_t stride) {
            Frame& frame = frame_of(data);
            if (!frame.offered && readable_shm_format(format)) {
                frame = Frame{format, width, height, stride, true};
            }
        },
    .flags =
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
            frame_of(data).y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                std::uint32_t) { frame_of(data).ready = true; },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { frame_of(data).failed = true; },
    .damage = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                       std::uint32_t) {},
    .buffer_done = [](void* data,
                      zwlr_screencopy_frame_v1*) { frame_of(data).buffers_told = true; },
};

// A shared-memory buffer the compositor copies into; unmapped and released at the end.
class ShmBuffer {
  public:
    static Result<std::unique_ptr<ShmBuffer>> create(wl_shm* shm, const Frame& frame) {
        const std::size_t size = std::size_t(frame.stride) * frame.height;
        const int fd = ::memfd_create("quorvin-screencopy", MFD_CLOEXEC);
        if (fd < 0)
            return fail("memfd_create: {}", std::strerror(errno));
        if (::ftruncate(fd, off_t(size)) != 0) {
            ::close(fd);
            return fail("sizing the shared buffer: {}", std::strerror(errno));
        }
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            ::close(fd);
            return fail("mmap: {}", std::strerror(errno));
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(size));
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(frame.width),
                                                      std::int32_t(frame.height),
                                                      std::int32_t(frame.stride), frame.format);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        return std::unique_ptr<ShmBuffer>(
            new ShmBuffer(buffer, static_cast<std::uint8_t*>(map), size, frame));
    }
    ~ShmBuffer() {
        wl_buffer_destroy(buffer_);
        ::munmap(data_, size_);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    bool fits(const Frame& frame) const {
        return frame.format == layout_.format && frame.width == layout_.width &&
               frame.height == layout_.height && frame.stride == layout_.stride;
    }

  private:
    ShmBuffer(wl_buffer* buffer, std::uint8_t* data, std::size_t size, const Frame& layout)
        : buffer_(buffer), data_(data), size_(size), layout_(layout) {}
    wl_buffer* buffer_;
    std::uint8_t* data_;
    std::size_t size_;
    Frame layout_;
};

class ScreencopyCapturer final : public ScreenCapturer {
  public:
    ScreencopyCapturer(std::unique_ptr<WaylandConnection> connection,
                       zwlr_screencopy_manager_v1* manager, wl_shm* shm)
        : connection_(std::move(connection)), manager_(manager), shm_(shm) {}
    ~ScreencopyCapturer() override {
        buffer_.reset();
        outputs_.reset();
        wl_shm_destroy(shm_);
        zwlr_screencopy_manager_v1_destroy(manager_);
    }
    ScreencopyCapturer(const ScreencopyCapturer&) = delete;
    ScreencopyCapturer& operator=(const ScreencopyCapturer&) = delete;

    Result<std::vector<Monitor>> list_monitors() override { return outputs_->list(); }

    Result<RgbaImage> capture(const Monitor& monitor) override {
        if (connection_->broken())
            return fail("the compositor connection was lost");
        wl_output* output = outputs_->find(monitor.name);
        if (!output)
            return fail("no output named {}", monitor.name);
        Frame frame;
        zwlr_screencopy_frame_v1* handle =
            zwlr_screencopy_manager_v1_capture_output(manager_, 0, output);
        zwlr_screencopy_frame_v1_add_listener(handle, &frame_listener, &frame);
        auto image = copy_frame(handle, frame);
        zwlr_screencopy_frame_v1_destroy(handle);
        return with_context(std::move(image), fmt::format("screencopy of {}", monitor.name));
    }

  private:
    Result<RgbaImage> copy_frame(zwlr_screencopy_frame_v1* handle, Frame& frame) {
        // Version 3 ends the list of layouts with buffer_done; before it they all come at once.
        const bool told_done = zwlr_screencopy_manager_v1_get_version(manager_) >= 3;
        if (auto told = connection_->wait_for(
                [&] { return frame.failed || (told_done ? frame.buffers_told : frame.offered); },
                capture_timeout);
            !told)
            return std::unexpected(told.error());
        if (frame.failed)
            return fail("the compositor refused the capture");
        if (!frame.offered)
            return fail("the compositor offers no shared-memory layout the agent reads");
        // The last capture's buffer serves again when the layout is the same: the compositor
        // then writes into pages that already exist.
        if (!buffer_ || !buffer_->fits(frame)) {
            buffer_.reset();
            auto buffer = ShmBuffer::create(shm_, frame);
            if (!buffer)
                return std::unexpected(buffer.error());
            buffer_ = std::move(*buffer);
        }
        zwlr_screencopy_frame_v1_copy(handle, buffer_->buffer());
        if (auto copied =
                connection_->wait_for([&] { return frame.ready || frame.failed; }, capture_timeout);
            !copied)
            return std::unexpected(copied.error());
        if (frame.failed)
            return fail("the compositor failed the copy");
        return shm_to_rgba(buffer_->bytes(), frame.format, frame.width, frame.height, frame.stride,
                           frame.y_invert);
    }

    std::unique_ptr<WaylandConnection> connection_;
    zwlr_screencopy_manager_v1* manager_;
    wl_shm* shm_;
    std::unique_ptr<OutputList> outputs_ = std::make_unique<OutputList>(*connection_);
    std::unique_ptr<ShmBuffer> buffer_;  // kept between captures
};

}  // namespace

Result<std::unique_ptr<ScreenCapturer>> open_screencopy_capturer(
    const std::optional<std::string>& socket) {
    auto connection = WaylandConnection::connect(socket);
    if (!connection)
        return std::unexpected(connection.error());
    const auto manager = (*connection)->find(zwlr_screencopy_manager_v1_interface.name);
    if (!manager)
        return fail("the compositor does not offer {}", zwlr_screencopy_manager_v1_interface.name);
    const auto shm = (*connection)->find(wl_shm_interface.name);
    if (!shm)
        return fail("the compositor does not offer wl_shm");
    auto* bound_manager = static_cast<zwlr_screencopy_manager_v1*>(
        (*connection)->bind(*manager, &zwlr_screencopy_manager_v1_interface, 3));
    auto* bound_shm = static_cast<wl_shm*>((*connection)->bind(*shm, &wl_shm_interface, 1));
    auto capturer =
        std::make_unique<ScreencopyCapturer>(std::move(*connection), bound_manager, bound_shm);
    auto monitors = capturer->list_monitors();
    if (!monitors)
        return std::unexpected(monitors.error());
    if (monitors->empty())
        return fail("the compositor has no outputs");
    return capturer;
}

}  // namespace quorvin::screenshot::wayland
