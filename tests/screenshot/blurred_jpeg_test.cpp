#include "screenshot/blurred_jpeg.hpp"

#include <gtest/gtest.h>

#include "screenshot/blur.hpp"
#include "screenshot/jpeg_encoder.hpp"
#include "screenshot/reference_blur.hpp"

namespace quorvin::screenshot {
namespace {

using testing::Image;
using testing::patterned_image;

struct Case {
    std::uint32_t width, height;
    unsigned threads;
};

class BlurredJpeg : public ::testing::TestWithParam<Case> {};

// Blurring band by band into the strips' encoders writes the file that blurring the whole
// image first and encoding it afterwards writes.
TEST_P(BlurredJpeg, IsTheEncodedWholeBlur) {
    const auto [width, height, threads] = GetParam();
    const Image in = patterned_image(width, height, width + height);
    auto streamed = encode_blurred_jpeg(in, width, height, 70, threads);
    ASSERT_TRUE(streamed) << streamed.error().message();
    auto whole = encode_jpeg(gaussian_blur_rgba(in, width, height, 1), width, height, 70, threads);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*streamed, *whole);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlurredJpeg,
                         ::testing::Values(Case{1, 1, 1},        // every tap is the edge pixel
                                           Case{17, 90, 1},      // bands not a multiple of 8
                                           Case{61, 300, 2},     // strips meet mid-image
                                           Case{40, 517, 3},     // uneven strips, last short
                                           Case{200, 130, 0}));  // as many strips as cores

TEST(BlurredJpeg, ImpossibleSizesFail) {
    const Image pixel(4, 0);
    for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {1, 0}, {2, 1}}) {
        auto jpeg = encode_blurred_jpeg(pixel, w, h, 70);
        ASSERT_FALSE(jpeg) << w << "x" << h;
        EXPECT_EQ(jpeg.error().message(), "JPEG encode failed");
    }
}

}  // namespace
}  // namespace quorvin::screenshot
