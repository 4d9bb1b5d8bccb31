#include "screenshot/jpeg_encoder.hpp"

#include <gtest/gtest.h>

#include "screenshot/jpeg_inspect.hpp"

namespace quorvin::screenshot {
namespace {

using testing::annex_k_chrominance;
using testing::annex_k_luminance;
using testing::decode_jpeg;
using testing::scaled_table;

// Red, green, blue and white quadrants with alpha varying, which must not matter.
std::vector<std::uint8_t> quadrants(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
            const int q = (y >= height / 2) * 2 + (x >= width / 2);
            p[0] = (q == 0 || q == 3) ? 255 : 0;
            p[1] = (q == 1 || q == 3) ? 255 : 0;
            p[2] = (q == 2 || q == 3) ? 255 : 0;
            p[3] = std::uint8_t(x * 7 + y);
        }
    return rgba;
}

TEST(JpegEncoder, WritesTheJfif102HeaderWithSquarePixelsAndNoThumbnail) {
    auto jpeg = encode_jpeg(quadrants(32, 16), 32, 16, 70);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    const std::vector<std::uint8_t> app0(jpeg->begin(), jpeg->begin() + 20);
    const std::vector<std::uint8_t> expected = {0xFF, 0xD8,                    // SOI
                                                0xFF, 0xE0, 0x00, 0x10,        // APP0, 16 bytes
                                                'J',  'F',  'I',  'F',  0x00,  // identifier
                                                0x01, 0x02,                    // version 1.02
                                                0x00,  // density unit: aspect ratio only
                                                0x00, 0x01, 0x00, 0x01,  // 1:1
                                                0x00, 0x00};             // no thumbnail
    EXPECT_EQ(app0, expected);

    const auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.saw_jfif);
    EXPECT_EQ(decoded.jfif_major, 1);
    EXPECT_EQ(decoded.jfif_minor, 2);
    EXPECT_EQ(decoded.density_unit, 0);
    EXPECT_EQ(decoded.x_density, 1);
    EXPECT_EQ(decoded.y_density, 1);
}

TEST(JpegEncoder, IsBaselineYCbCrWithoutSubsamplingAndStandardHuffmanTables) {
    auto jpeg = encode_jpeg(quadrants(48, 40), 48, 40, 80);
    ASSERT_TRUE(jpeg);
    const auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_FALSE(decoded.progressive);
    EXPECT_FALSE(decoded.arithmetic);
    // SOF0 (baseline) present, no extended or progressive frame.
    bool sof0 = false;
    for (std::size_t i = 0; i + 1 < jpeg->size(); ++i)
        if ((*jpeg)[i] == 0xFF && (*jpeg)[i + 1] == 0xC0)
            sof0 = true;
    EXPECT_TRUE(sof0);
    EXPECT_EQ(decoded.components, 3);
    EXPECT_EQ(decoded.color_space, JCS_YCbCr);
    EXPECT_EQ(decoded.sampling, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(decoded.table_of_component, (std::vector<int>{0, 1, 1}));

    // Annex K.3 code-length counts (index 0 unused): an optimised table would differ.
    const std::array<std::array<int, 17>, 4> standard = {{
        {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
        {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
        {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    }};
    EXPECT_EQ(decoded.huffman_bits, standard);

    // Colours come back where they were: red, green / blue, white.
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &decoded.rgb[(std::size_t(y) * decoded.width + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - want[c]) > 6)
                return false;
        return true;
    };
    EXPECT_TRUE(near(pixel(4, 4), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(44, 4), {0, 255, 0}));
    EXPECT_TRUE(near(pixel(4, 36), {0, 0, 255}));
    EXPECT_TRUE(near(pixel(44, 36), {255, 255, 255}));
}

struct QualityCase {
    std::uint8_t requested;
    int effective;
};

class JpegQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(JpegQuality, TablesAreAnnexKScaledForTheClampedQuality) {
    const auto [requested, effective] = GetParam();
    EXPECT_EQ(clamp_jpeg_quality(requested), effective);
    auto jpeg = encode_jpeg(quadrants(16, 16), 16, 16, requested);
    ASSERT_TRUE(jpeg);
    const auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.quant[0], scaled_table(annex_k_luminance, effective));
    EXPECT_EQ(decoded.quant[1], scaled_table(annex_k_chrominance, effective));
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegQuality,
                         ::testing::Values(QualityCase{0, 1}, QualityCase{1, 1},
                                           QualityCase{25, 25}, QualityCase{49, 49},
                                           QualityCase{50, 50}, QualityCase{70, 70},
                                           QualityCase{100, 100}, QualityCase{101, 100},
                                           QualityCase{255, 100}));

TEST(JpegEncoder, ImpossibleSizesFail) {
    const std::vector<std::uint8_t> pixel(4, 0);
    for (auto [w, h] :
         {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {1, 0}, {65536, 1}, {1, 65536}}) {
        auto jpeg = encode_jpeg(pixel, w, h, 70);
        ASSERT_FALSE(jpeg) << w << "x" << h;
        EXPECT_EQ(jpeg.error().message(), "JPEG encode failed");
    }
}

TEST(JpegEncoder, LargeImageGrowsTheOutputBuffer) {
    // Noise does not compress: the output passes the initial buffer several times over.
    std::vector<std::uint8_t> rgba(std::size_t(640) * 480 * 4);
    std::uint32_t state = 12345;
    for (auto& byte : rgba)
        byte = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
    auto jpeg = encode_jpeg(rgba, 640, 480, 100);
    ASSERT_TRUE(jpeg);
    EXPECT_GT(jpeg->size(), 512u * 1024);
    const auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 640u);
    EXPECT_EQ(decoded.height, 480u);
    EXPECT_EQ(jpeg->back(), 0xD9);  // ends with EOI
}

}  // namespace
}  // namespace quorvin::screenshot
