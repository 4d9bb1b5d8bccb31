#include "screenshot/wayland/shm_pixels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvin::screenshot::wayland {
namespace {

using ::testing::ElementsAreArray;

// A 2x2 frame, top row red then green, bottom row blue then white, in each layout a compositor
// may copy into, with 4 bytes of padding after each row.
std::vector<std::uint8_t> frame_of(std::uint32_t format, bool y_invert) {
    const bool red_first = format == shm_format::abgr8888 || format == shm_format::xbgr8888;
    auto pixel = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // The unused byte is left at 0: it must never come out as alpha.
        return red_first ? std::vector<std::uint8_t>{r, g, b, 0}
                         : std::vector<std::uint8_t>{b, g, r, 0};
    };
    std::vector<std::vector<std::uint8_t>> rows = {{}, {}};
    for (const auto& p : {pixel(255, 0, 0), pixel(0, 255, 0)})
        rows[0].insert(rows[0].end(), p.begin(), p.end());
    for (const auto& p : {pixel(0, 0, 255), pixel(255, 255, 255)})
        rows[1].insert(rows[1].end(), p.begin(), p.end());
    if (y_invert)
        std::swap(rows[0], rows[1]);
    std::vector<std::uint8_t> bytes;
    for (auto& row : rows) {
        row.insert(row.end(), {9, 9, 9, 9});
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

TEST(ShmPixels, EveryReadableLayoutComesOutAsRgbaFromTheTop) {
    const std::vector<std::uint8_t> expected = {255, 0, 0,   255, 0,   255, 0,   255,
                                                0,   0, 255, 255, 255, 255, 255, 255};
    for (const std::uint32_t format :
         {shm_format::xrgb8888, shm_format::argb8888, shm_format::xbgr8888, shm_format::abgr8888}) {
        for (const bool y_invert : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " y_invert " << y_invert);
            auto image = shm_to_rgba(frame_of(format, y_invert), format, 2, 2, 12, y_invert);
            ASSERT_TRUE(image) << image.error().chain();
            EXPECT_EQ(image->width, 2u);
            EXPECT_EQ(image->height, 2u);
            EXPECT_THAT(image->pixels, ElementsAreArray(expected));
        }
    }
}

TEST(ShmPixels, RefusesLayoutsItCannotReadAndFramesThatDoNotFit) {
    const auto bytes = frame_of(shm_format::xrgb8888, false);
    struct Case {
        const char* name;
        std::uint32_t format, width, height, stride;
        const char* message;
    };
    const Case cases[] = {
        {"RGB565", 0x36314752, 2, 2, 12, "unreadable shm format 0x36314752"},
        {"stride shorter than a row", shm_format::xrgb8888, 4, 2, 12,
         "a 4x2 frame of stride 12 does not fit in 24 bytes"},
        {"more rows than bytes", shm_format::xrgb8888, 2, 3, 12,
         "a 2x3 frame of stride 12 does not fit in 24 bytes"},
    };
    for (const auto& c : cases) {
        auto image = shm_to_rgba(bytes, c.format, c.width, c.height, c.stride, false);
        ASSERT_FALSE(image) << c.name;
        EXPECT_EQ(image.error().message(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace quorvin::screenshot::wayland
