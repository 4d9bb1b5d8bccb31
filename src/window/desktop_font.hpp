#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// The family of a GTK font name ("Cantarell 11", "Noto Sans, Bold 10"): the first family it
// names, nullopt when it names none.
std::optional<std::string> font_family_of(std::string_view gtk_font_name);

// The pages ask for the generic sans-serif family; it is the desktop's own interface font
// (GTK's font name), now and after each change. Every family a page names that is not
// installed costs the web process a font match at its first layout, so the pages name only
// the generic families before their CJK faces.
void follow_desktop_font(WebKitSettings* page, GtkSettings* desktop);

}  // namespace quorvin
