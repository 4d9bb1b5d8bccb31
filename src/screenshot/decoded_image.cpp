#include "screenshot/decoded_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <string>

namespace quorvin::screenshot {

Result<RgbaImage> decode_image_file(std::span<const std::uint8_t> data, std::string_view failure) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool decoded = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
    decoded = gdk_pixbuf_loader_close(loader, decoded ? &error : nullptr) && decoded;
    GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        std::string text = error ? error->message : "no image";
        g_clear_error(&error);
        g_object_unref(loader);
        return fail("{}: {}", failure, text);
    }
    const auto width = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
    const auto height = std::uint32_t(gdk_pixbuf_get_height(pixbuf));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const auto stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
    const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const guchar* row = in + y * stride;
        std::uint8_t* out = image.pixels.data() + std::size_t(y) * width * 4;
        if (channels == 4) {
            std::memcpy(out, row, std::size_t(width) * 4);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x, row += channels, out += 4) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
            out[3] = 0xff;
        }
    }
    g_object_unref(loader);
    return image;
}

}  // namespace quorvin::screenshot
