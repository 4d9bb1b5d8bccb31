#include "agent/menu_toolkit.hpp"

#include <glib.h>

#include "agent/runtime_library.hpp"
#include "core/scoped_env.hpp"

namespace quorvin {

Result<const MenuToolkit*> open_menu_toolkit() {
    static const MenuToolkit* opened = nullptr;
    if (opened)
        return opened;
    auto library = RuntimeLibrary::open({"libgtk-3.so.0"});
    if (!library)
        return std::unexpected(library.error());
    int (*init_check)(int* argc, char*** argv) = nullptr;
    void (*set_program_class)(const char* name) = nullptr;
    MenuToolkit toolkit{};
    library->resolve(init_check, "gtk_init_check");
    library->resolve(set_program_class, "gdk_set_program_class");
    library->resolve(toolkit.menu_new, "gtk_menu_new");
    library->resolve(toolkit.menu_item_new_with_label, "gtk_menu_item_new_with_label");
    library->resolve(toolkit.menu_shell_append, "gtk_menu_shell_append");
    library->resolve(toolkit.widget_show_all, "gtk_widget_show_all");
    if (auto complete = library->check("GTK"); !complete)
        return std::unexpected(complete.error());

    // Without GL, GDK does not map the GL drivers (tens of megabytes) for a process that draws
    // nothing. GDK reads the setting once, at its start; the processes started later (a window
    // process, an installed update) get the user's own.
    const ScopedEnv without_gl("GDK_GL", "disable", ScopedEnv::Mode::unless_set);
    g_set_prgname("quorvin-desktop-agent");
    set_program_class("Quorvin");
    if (!init_check(nullptr, nullptr))
        return fail("cannot open the display");
    opened = new MenuToolkit(toolkit);
    return opened;
}

}  // namespace quorvin
