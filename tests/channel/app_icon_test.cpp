// The application icon as the tray gets it: large, and its edge standing out on light and dark
// panels alike.
#include "channel/app_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

using Rgb = std::array<double, 3>;  // 0..255

double luminance(const Rgb& c) {
    double sum = 0;
    const std::array weights{0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double s = c[i] / 255;
        sum += weights[i] * (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The icon's outermost opaque pixel on its middle row, painted over `panel`.
Rgb edge_over(GdkPixbuf* icon, const Rgb& panel) {
    const int channels = gdk_pixbuf_get_n_channels(icon);
    const guchar* row = gdk_pixbuf_get_pixels(icon) +
                        gdk_pixbuf_get_height(icon) / 2 * gdk_pixbuf_get_rowstride(icon);
    for (int x = 0; x < gdk_pixbuf_get_width(icon); ++x) {
        const guchar* p = row + x * channels;
        const double alpha = channels == 4 ? p[3] / 255.0 : 1;
        if (alpha >= 0.5)
            return {p[0] * alpha + panel[0] * (1 - alpha), p[1] * alpha + panel[1] * (1 - alpha),
                    p[2] * alpha + panel[2] * (1 - alpha)};
    }
    return panel;
}

TEST(AppIcon, TheTrayIconIsLargeAndItsEdgeStandsOutOnLightAndDarkPanels) {
    testing::TempDir dir;
    const auto path = write_tray_icon(dir / "icons");
    ASSERT_TRUE(path.has_value());
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(path->c_str(), nullptr);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), tray_icon_size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), tray_icon_size);
    // Panels of common desktops: GNOME's black bar, a dark grey, a light grey, white.
    for (const Rgb& panel :
         {Rgb{0, 0, 0}, Rgb{48, 48, 48}, Rgb{235, 235, 235}, Rgb{255, 255, 255}}) {
        // Both parts of the edge count: the light rim on dark panels, the teal behind it on light.
        const Rgb edge = edge_over(icon, panel);
        const guchar* mid = gdk_pixbuf_get_pixels(icon) +
                            tray_icon_size / 2 * gdk_pixbuf_get_rowstride(icon) +
                            int(tray_icon_size * 0.12) * gdk_pixbuf_get_n_channels(icon);
        const Rgb teal{double(mid[0]), double(mid[1]), double(mid[2])};
        EXPECT_GE(std::max(contrast(edge, panel), contrast(teal, panel)), 3.0)
            << "panel " << panel[0];
    }
    g_object_unref(icon);
}

}  // namespace
}  // namespace quorvin
