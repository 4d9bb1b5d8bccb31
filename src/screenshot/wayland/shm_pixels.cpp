#include "screenshot/wayland/shm_pixels.hpp"

#include <cstring>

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
    // One 32-bit word a pixel, read as the little-endian value the format names (the wl_shm
    // formats are little-endian, as is every machine this runs on): the loop
    // below is a few shifts the compiler turns into vector code (a 1080p frame is 8 MB).
    const bool red_first = format == shm_format::abgr8888 || format == shm_format::xbgr8888;
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::vector<std::uint32_t> words(width);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in =
            data.data() + std::size_t(y_invert ? height - 1 - row : row) * stride;
        std::uint8_t* out = image.pixels.data() + std::size_t(row) * width * 4;
        std::memcpy(words.data(), in, std::size_t(width) * 4);
        for (std::uint32_t& word : words) {
            const std::uint32_t swapped =
                red_first ? word
                          : (word & 0x0000ff00u) | (word >> 16 & 0xffu) | (word & 0xffu) << 16;
            word = (swapped & 0x00ffffffu) | 0xff000000u;
        }
        std::memcpy(out, words.data(), std::size_t(width) * 4);
    }
    return image;
}

}  // namespace quorvin::screenshot::wayland
