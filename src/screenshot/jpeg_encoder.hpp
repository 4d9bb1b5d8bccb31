#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace quorvin::screenshot {

// Quality as the encoder uses it: 0 becomes 1, anything above 100 becomes 100.
std::uint8_t clamp_jpeg_quality(std::uint8_t quality);

// Baseline JPEG of an RGBA image (alpha ignored): JFIF 1.02 with a 1:1 aspect ratio and no
// thumbnail, Y/Cb/Cr each sampled 1x1, the standard quantisation tables scaled for the
// quality and the standard Huffman tables. `rgba` holds width * height * 4 bytes.
// Large images are encoded in horizontal strips on `threads` threads (0: as image_threads chooses)
// and joined at restart markers; the coefficients, and so the decoded image, are the same. Fails
// with "JPEG encode failed" (for instance for a side of 0 or above 65535).
Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgba,
                                              std::uint32_t width, std::uint32_t height,
                                              std::uint8_t quality, unsigned threads = 0);

// One complete JPEG file written row by row, with the properties above. `quality` is already
// clamped. `restart_interval` is the number of MCUs (8x8 pixels here) between restart
// markers, 0 for none.
class JpegWriter {
  public:
    JpegWriter(std::uint32_t width, std::uint32_t height, std::uint8_t quality,
               std::uint16_t restart_interval = 0);
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // The next `count` rows of 4-byte R, G, B, X pixels, `stride` bytes apart.
    void write(const std::uint8_t* rows, std::uint32_t count, std::size_t stride);
    // The file, once every row is written; false when the library failed on any step.
    bool finish(std::vector<std::uint8_t>& out);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvin::screenshot
