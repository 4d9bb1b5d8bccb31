#include "screenshot/blur.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "screenshot/reference_blur.hpp"

namespace quorvin::screenshot {
namespace {

using testing::Image;
using testing::patterned_image;
using testing::reference_blur;

TEST(BlurKernel, IsTheNormalisedGaussianOfSigma12) {
    const auto& k = blur_kernel();
    double sum = 0;
    for (double v : k)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(k[0], k[76]);
    EXPECT_GT(k[38], k[37]);
    // Ratio of the centre to a tap one sigma away is exp(1/2).
    EXPECT_NEAR(k[38] / k[38 + 12], std::exp(0.5), 1e-12);
}

struct BlurCase {
    std::uint32_t width, height;
    unsigned threads;
};

class BlurMatchesReference : public ::testing::TestWithParam<BlurCase> {};

TEST_P(BlurMatchesReference, EverySampleWithinOne) {
    const auto [width, height, threads] = GetParam();
    const Image in = patterned_image(width, height, width * 31 + height);
    const Image expected = reference_blur(in, width, height);
    const Image got = gaussian_blur_rgba(in, width, height, threads);
    ASSERT_EQ(got.size(), expected.size());
    std::size_t off_by_one = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const int diff = std::abs(int(got[i]) - int(expected[i]));
        ASSERT_LE(diff, 1) << "sample " << i << " of " << width << "x" << height;
        off_by_one += diff;
    }
    // Float against double differs only where the exact sum sits on a .5 boundary.
    EXPECT_LT(off_by_one, got.size() / 100 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BlurMatchesReference,
    ::testing::Values(BlurCase{1, 1, 1},      // every tap is the edge pixel
                      BlurCase{3, 2, 1},      // image far narrower than the kernel
                      BlurCase{17, 90, 1},    // width not a multiple of the block
                      BlurCase{80, 33, 1},    // one partial band
                      BlurCase{61, 300, 2},   // bands and thread shares meet mid-image
                      BlurCase{40, 517, 3},   // uneven shares, the last one short
                      BlurCase{200, 130, 0})  // as many threads as cores
);

TEST(Blur, FlatImageStaysFlatAndAlphaIsBlurredToo) {
    Image flat(64 * 64 * 4);
    for (std::size_t i = 0; i < flat.size(); i += 4) {
        flat[i] = 10, flat[i + 1] = 128, flat[i + 2] = 255, flat[i + 3] = 0;
    }
    EXPECT_EQ(gaussian_blur_rgba(flat, 64, 64), flat);

    // An opaque left half next to a transparent right half: alpha becomes a ramp.
    Image half(64 * 8 * 4, 0);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 32; ++x)
            half[(y * 64 + x) * 4 + 3] = 255;
    const Image out = gaussian_blur_rgba(half, 64, 8);
    EXPECT_GT(out[(0 * 64 + 31) * 4 + 3], 100);
    EXPECT_LT(out[(0 * 64 + 31) * 4 + 3], 155);
    EXPECT_LT(out[(0 * 64 + 40) * 4 + 3], out[(0 * 64 + 31) * 4 + 3]);
}

TEST(Blur, EmptyImageGivesEmptyResult) {
    EXPECT_TRUE(gaussian_blur_rgba({}, 0, 10).empty());
    EXPECT_TRUE(gaussian_blur_rgba({}, 10, 0).empty());
}

}  // namespace
}  // namespace quorvin::screenshot
