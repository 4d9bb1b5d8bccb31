#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "screenshot/blur.hpp"

namespace quorvin::screenshot::testing {

using Image = std::vector<std::uint8_t>;

// The blur written the plain way: a 2-D pass in double precision, rows then columns, edge
// samples repeated, rounded once at the end.
inline Image reference_blur(const Image& in, std::uint32_t width, std::uint32_t height) {
    const auto& k = blur_kernel();
    const int w = int(width), h = int(height);
    std::vector<double> rows(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int t = 0; t < blur_taps; ++t) {
                    const int sx = std::clamp(x + t - blur_radius, 0, w - 1);
                    sum += k[t] * in[(std::size_t(y) * w + sx) * 4 + c];
                }
                rows[(std::size_t(y) * w + x) * 4 + c] = sum;
            }
    Image out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int t = 0; t < blur_taps; ++t) {
                    const int sy = std::clamp(y + t - blur_radius, 0, h - 1);
                    sum += k[t] * rows[(std::size_t(sy) * w + x) * 4 + c];
                }
                out[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t(std::lround(sum));
            }
    return out;
}

inline Image patterned_image(std::uint32_t width, std::uint32_t height, unsigned seed) {
    std::mt19937 rng(seed);
    Image image(std::size_t(width) * height * 4);
    // Blocks of colour with noise on top: sharp edges and fine detail both.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                const int base = ((x / 23 + y / 17 + c) % 3) * 100;
                image[(std::size_t(y) * width + x) * 4 + c] =
                    std::uint8_t(std::clamp<int>(base + int(rng() % 56), 0, 255));
            }
    return image;
}

}  // namespace quorvin::screenshot::testing
