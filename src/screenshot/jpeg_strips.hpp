#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "screenshot/jpeg_encoder.hpp"

namespace quorvin::screenshot {

// An image cut into horizontal strips that are encoded apart, each on its own thread, and
// joined into one baseline JPEG. A strip boundary falls on a restart marker: the entropy coder
// starts afresh there, so every strip can be coded on its own and the coefficients are those of
// the whole image encoded in one go.
struct StripPlan {
    std::uint32_t width = 0, height = 0;
    std::uint32_t strip_rows = 0;  // every strip but the last; whole MCU rows
    std::uint32_t strips = 1;
    std::uint16_t restart_interval = 0;  // MCUs; 0 with a single strip
    std::uint32_t intervals_per_strip = 1;

    std::uint32_t first_row(std::uint32_t strip) const { return strip * strip_rows; }
    std::uint32_t rows(std::uint32_t strip) const;
};

// Up to `threads` strips (0: as image_threads chooses), each some MCU rows high; a single strip
// without restart markers when the image is too small to gain from more. The restart interval is
// whole MCU rows, at most `max_interval` MCUs, and divides the strip height.
StripPlan plan_strips(std::uint32_t width, std::uint32_t height, unsigned threads,
                      std::uint32_t max_interval = 65535);

// Writes rows [first, first + count) of the image into `writer`, in order.
using StripSource =
    std::function<void(std::uint32_t first, std::uint32_t count, JpegWriter& writer)>;

// Encodes the strips of `plan` (the first on the calling thread) and joins them. `quality` is
// already clamped. Fails with "JPEG encode failed".
Result<std::vector<std::uint8_t>> encode_strips(const StripPlan& plan, std::uint8_t quality,
                                                const StripSource& source);

// encode_strips over plan_strips(width, height, threads) with the quality clamped, once the
// image is known to be encodable: sides of 1..65535 and `rgba` holding width * height * 4
// bytes. Fails with "JPEG encode failed".
Result<std::vector<std::uint8_t>> encode_image(std::span<const std::uint8_t> rgba,
                                               std::uint32_t width, std::uint32_t height,
                                               std::uint8_t quality, unsigned threads,
                                               const StripSource& source);

}  // namespace quorvin::screenshot
