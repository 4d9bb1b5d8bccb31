#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
// The image is cut into bands of rows shared among `threads` threads (0: one per core).
std::vector<std::uint8_t> gaussian_blur_rgba(std::span<const std::uint8_t> rgba,
                                             std::uint32_t width, std::uint32_t height,
                                             unsigned threads = 0);

}  // namespace quorvin::screenshot
