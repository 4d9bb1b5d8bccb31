#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "screenshot/gnome/gnome_shell_screen_capturer.hpp"

namespace quorvin::screenshot {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 2x2 image: red, green / blue, half-transparent white.
const Bytes expected_rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// The image as the Shell would write it with gdk-pixbuf's PNG saver.
Bytes png_of(const Bytes& rgba, bool alpha) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 2, 2);
    const int channels = alpha ? 4 : 3;
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int i = 0; i < 4; ++i) {
        guint8* out = pixels + (i / 2) * gdk_pixbuf_get_rowstride(pixbuf) + (i % 2) * channels;
        for (int c = 0; c < channels; ++c)
            out[c] = rgba[std::size_t(i * 4 + c)];
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    Bytes png(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return png;
}

// The same pixels in a raw layout, each row padded to 12 bytes.
Bytes raw_of(const Bytes& rgba, const int order[4]) {
    Bytes raw(24, 0xee);
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 4; ++c)
            raw[std::size_t((i / 2) * 12 + (i % 2) * 4 + c)] = rgba[std::size_t(i * 4 + order[c])];
    }
    return raw;
}

TEST(ShellImage, EveryFormatTheShellWritesDecodesToTheSameRgba) {
    const int rgba_order[] = {0, 1, 2, 3}, bgra_order[] = {2, 1, 0, 3};
    Bytes opaque = expected_rgba;
    opaque[15] = 255;
    struct Case {
        std::string format;
        Bytes data;
        std::uint32_t stride;
        Bytes expected;
    };
    const Case cases[] = {
        {"png", png_of(expected_rgba, true), 0, expected_rgba},
        {"png", png_of(expected_rgba, false), 0, opaque},
        {"rgba", raw_of(expected_rgba, rgba_order), 12, expected_rgba},
        {"bgra", raw_of(expected_rgba, bgra_order), 12, expected_rgba},
        // The fourth byte is padding, whatever it holds: the pixel is opaque.
        {"bgrx", raw_of(expected_rgba, bgra_order), 12, opaque},
    };
    for (const Case& c : cases) {
        auto image = decode_shell_image(c.data, c.format, 2, 2, c.stride);
        ASSERT_TRUE(image) << c.format << ": " << image.error().chain();
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->height, 2u);
        EXPECT_EQ(image->pixels, c.expected) << c.format;
    }
    // A scaled monitor: the Shell reports the logical area, its PNG holds the device pixels.
    auto scaled = decode_shell_image(png_of(expected_rgba, true), "png", 1, 1, 0);
    ASSERT_TRUE(scaled) << scaled.error().chain();
    EXPECT_EQ(std::tie(scaled->width, scaled->height), std::make_tuple(2u, 2u));
}

TEST(ShellImage, ImagesThatDoNotMatchWhatTheShellSaidAreRefused) {
    const int rgba_order[] = {0, 1, 2, 3};
    const Bytes png = png_of(expected_rgba, true);
    const Bytes raw = raw_of(expected_rgba, rgba_order);
    struct Case {
        std::string what, format;
        Bytes data;
        std::uint32_t width, height, stride;
        std::string error;
    };
    const Case cases[] = {
        {"cut short", "png", Bytes(png.begin(), png.begin() + 40), 2, 2, 0, "does not decode"},
        {"fewer rows", "rgba", Bytes(raw.begin(), raw.begin() + 12), 2, 2, 12, "is short"},
        {"rows narrower than the width", "rgba", raw, 4, 2, 12, "is short"},
        {"unknown format", "jpeg", raw, 2, 2, 12, "\"jpeg\" is unknown"},
    };
    for (const Case& c : cases) {
        auto image = decode_shell_image(c.data, c.format, c.width, c.height, c.stride);
        ASSERT_FALSE(image) << c.what;
        EXPECT_NE(image.error().chain().find(c.error), std::string::npos)
            << c.what << ": " << image.error().chain();
    }
}

}  // namespace
}  // namespace quorvin::screenshot
