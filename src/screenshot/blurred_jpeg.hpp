#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace quorvin::screenshot {

// encode_jpeg of gaussian_blur_rgba's result, without holding the blurred image: each strip's
// thread blurs its rows band by band and encodes every band while it is still in cache.
// `rgba` holds width * height * 4 bytes. Fails with "JPEG encode failed".
Result<std::vector<std::uint8_t>> encode_blurred_jpeg(std::span<const std::uint8_t> rgba,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::uint8_t quality, unsigned threads = 0);

}  // namespace quorvin::screenshot
