#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "screenshot/screen_capturer.hpp"

namespace quorvin::screenshot {

// An image file a desktop service handed over (PNG from GNOME Shell or the portal), decoded by
// gdk-pixbuf into RGBA; an image without alpha comes back opaque. A failure reads
// "<failure>: <decoder's reason>".
Result<RgbaImage> decode_image_file(std::span<const std::uint8_t> data, std::string_view failure);

}  // namespace quorvin::screenshot
