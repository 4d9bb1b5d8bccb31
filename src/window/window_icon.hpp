#pragma once

namespace quorvin {

// Draws the application icon and makes it the default icon of every window.
void install_window_icon();

}  // namespace quorvin
