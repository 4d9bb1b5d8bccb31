#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace quorvin::screenshot {

// Quality as the encoder uses it: 0 becomes 1, anything above 100 becomes 100.
std::uint8_t clamp_jpeg_quality(std::uint8_t quality);

// Baseline JPEG of an RGBA image (alpha ignored): JFIF 1.02 with a 1:1 aspect ratio and no
// thumbnail, Y/Cb/Cr each sampled 1x1, the standard quantisation tables scaled for the
// quality and the standard Huffman tables. `rgba` holds width * height * 4 bytes.
// Fails with "JPEG encode failed" (for instance for a side of 0 or above 65535).
Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgba,
                                              std::uint32_t width, std::uint32_t height,
                                              std::uint8_t quality);

}  // namespace quorvin::screenshot
