#pragma once

#include <cstdint>
#include <span>

#include "screenshot/screen_capturer.hpp"

namespace quorvin::screenshot::wayland {

// The wl_shm formats a compositor may copy a screen into that the agent reads: 32 bits a
// pixel, little-endian words, so XRGB8888 lies in memory as B, G, R, X.
namespace shm_format {
inline constexpr std::uint32_t argb8888 = 0;
inline constexpr std::uint32_t xrgb8888 = 1;
inline constexpr std::uint32_t abgr8888 = 0x34324241;  // fourcc "AB24"
inline constexpr std::uint32_t xbgr8888 = 0x34324258;  // fourcc "XB24"
}  // namespace shm_format

bool readable_shm_format(std::uint32_t format);

// One shared-memory frame (`stride` bytes a row, rows bottom-up when `y_invert`) as RGBA from
// the top-left corner; alpha is opaque, a screen has nothing behind it.
Result<RgbaImage> shm_to_rgba(std::span<const std::uint8_t> data, std::uint32_t format,
                              std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                              bool y_invert);

}  // namespace quorvin::screenshot::wayland
