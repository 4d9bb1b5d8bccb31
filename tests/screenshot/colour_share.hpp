#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "screenshot/screen_capturer.hpp"

namespace quorvin::testing {

using Rgb = std::array<std::uint8_t, 3>;

// The share of the image's pixels that are `colour` (within 2 in each sample) and opaque.
inline double share_of(const screenshot::RgbaImage& image, Rgb colour) {
    std::size_t matching = 0;
    for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
        bool same = image.pixels[at + 3] == 255;
        for (std::size_t c = 0; c < 3; ++c)
            same = same && std::abs(int(image.pixels[at + c]) - int(colour[c])) <= 2;
        matching += same;
    }
    return image.pixels.empty() ? 0.0 : double(matching) / double(image.pixels.size() / 4);
}

}  // namespace quorvin::testing
