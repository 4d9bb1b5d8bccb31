#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "core/version.hpp"

namespace quorvin {

// The single-instance service is named after the application identifier (app/version.hpp).
inline constexpr std::string_view single_instance_interface = "org.SingleInstance.DBus";
inline constexpr std::string_view single_instance_method = "ExecuteCallback";

// "{identifier}.SingleInstance"
std::string single_instance_bus_name(std::string_view identifier = app_identifier);
// "/" + bus name with every "." turned into "/" and every "-" into "_".
std::string single_instance_object_path(std::string_view bus_name);

// True when one of the arguments is exactly "--minimised".
bool has_minimised_flag(const std::vector<std::string>& args);

// What the running instance does when a second launch hands over its arguments: show and focus
// the main window, then hide it again when the second launch asked for "--minimised". Every
// window failure is ignored; the working directory is not used.
void on_second_launch(AppHandle& app, const std::vector<std::string>& args);

}  // namespace quorvin
