#include "screenshot/blurred_jpeg.hpp"

#include "screenshot/blur.hpp"
#include "screenshot/jpeg_strips.hpp"

namespace quorvin::screenshot {

Result<std::vector<std::uint8_t>> encode_blurred_jpeg(std::span<const std::uint8_t> rgba,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::uint8_t quality, unsigned threads) {
    const std::size_t stride = std::size_t(width) * 4;
    return encode_image(rgba, width, height, quality, threads,
                        [&](std::uint32_t first, std::uint32_t count, JpegWriter& writer) {
                            gaussian_blur_rows(
                                rgba, width, height, first, first + count,
                                [&](std::uint32_t, std::uint32_t rows, const std::uint8_t* band) {
                                    writer.write(band, rows, stride);
                                });
                        });
}

}  // namespace quorvin::screenshot
