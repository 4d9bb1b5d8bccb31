// The windows' icon: drawn at every size a window manager or task bar asks for.
#include "window/window_icon.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>

namespace quorvin {
namespace {

TEST(WindowIcon, WindowsGetTheIconDrawnAtEverySizeUpToScaleTwo) {
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    install_window_icon();
    GList* icons = gtk_window_get_default_icon_list();
    std::set<int> sizes;
    for (GList* i = icons; i; i = i->next)
        sizes.insert(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
    g_list_free(icons);
    for (const int size : {16, 24, 32, 48, 64, 96, 128, 256})
        EXPECT_TRUE(sizes.contains(size)) << size;
}

}  // namespace
}  // namespace quorvin
