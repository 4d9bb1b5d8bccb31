#include "commands/app_handle.hpp"

namespace quorvin {

void show_and_focus(AppHandle& app, std::string_view label) {
    if (AppWindow* window = app.window(label)) {
        (void)window->show();
        (void)window->set_focus();
    }
}

}  // namespace quorvin
