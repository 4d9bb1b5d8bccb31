#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quorvin::screenshot {

inline constexpr int blur_radius = 38;
inline constexpr int blur_taps = 2 * blur_radius + 1;
inline constexpr double blur_sigma = 12.0;

// Gaussian weights exp(-((i - 38) / 12)^2 / 2) / (12 * sqrt(2 pi)) for i = 0..76, divided by
// their sum.
const std::array<double, blur_taps>& blur_kernel();

// Separable Gaussian blur of all four channels of an RGBA image: rows then columns with the
// kernel above, samples beyond the border take the nearest edge pixel, float arithmetic and one
// rounding to the nearest integer at the end. `rgba` holds at least width * height * 4 bytes.
// The image is cut into bands of rows shared among `threads` threads (0: as image_threads chooses).
std::vector<std::uint8_t> gaussian_blur_rgba(std::span<const std::uint8_t> rgba,
                                             std::uint32_t width, std::uint32_t height,
                                             unsigned threads = 0);

// Receives finished output rows band by band, in order: the band's first row, its row count
// and the rows themselves (4 * width bytes each, no gaps). The rows are valid during the call.
using BlurSink =
    std::function<void(std::uint32_t first, std::uint32_t count, const std::uint8_t* rows)>;

// Output rows [first, last) of the same blur, on the calling thread, handed to `sink` as they
// are done, so that the caller can consume them while they are still in cache.
void gaussian_blur_rows(std::span<const std::uint8_t> rgba, std::uint32_t width,
                        std::uint32_t height, std::uint32_t first, std::uint32_t last,
                        const BlurSink& sink);

}  // namespace quorvin::screenshot
