#include "screenshot/wayland/shm_pixels.hpp"

namespace quorvin::screenshot::wayland {

bool readable_shm_format(std::uint32_t format) {
    using namespace shm_format;
    return format == argb8888 || format == xrgb8888 || format == abgr8888 || format == xbgr8888;
}

Result<RgbaImage> shm_to_rgba(std::span<const std::uint8_t> data, std::uint32_t format,
                              std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                              bool y_invert) {
    if (!readable_shm_format(format))
        return fail("unreadable shm format {:#x}", format);
    if (std::uint64_t(stride) < std::uint64_t(width) * 4 ||
        std::uint64_t(stride) * height > data.size())
        return fail("a {}x{} frame of stride {} does not fit in {} bytes", width, height, stride,
                    data.size());
    // Byte offsets of red and blue inside a pixel.
    const bool red_first = format == shm_format::abgr8888 || format == shm_format::xbgr8888;
    const unsigned red = red_first ? 0 : 2, blue = red_first ? 2 : 0;
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in =
            data.data() + std::size_t(y_invert ? height - 1 - row : row) * stride;
        std::uint8_t* out = image.pixels.data() + std::size_t(row) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[red];
            out[1] = in[1];
            out[2] = in[blue];
            out[3] = 255;
        }
    }
    return image;
}

}  // namespace quorvin::screenshot::wayland
