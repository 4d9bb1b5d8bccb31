#include "agent/single_instance.hpp"

#include <algorithm>

namespace quorvin {

std::string single_instance_bus_name(std::string_view identifier) {
    return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_object_path(std::string_view bus_name) {
    std::string path = "/" + std::string(bus_name);
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    return path;
}

bool has_minimised_flag(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--minimised") != args.end();
}

void on_second_launch(AppHandle& app, const std::vector<std::string>& args) {
    show_and_focus(app, "main");
    if (has_minimised_flag(args)) {
        if (AppWindow* main = app.window("main"))
            (void)main->hide();
    }
}

}  // namespace quorvin
