#include "screenshot/wayland/output_list.hpp"

#include <wayland-client.h>

#include <algorithm>

#include "activity_capture/wayland/wayland_connection.hpp"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace quorvin::screenshot::wayland {

using activity::wayland::WaylandConnection;

// One wl_output and what its events (and its xdg_output's) told.
struct Output {
    std::uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string output_name, xdg_name;
    std::int32_t x = 0, y = 0;
    bool xdg_placed = false;
    std::int32_t width = 0, height = 0;

    static std::uint32_t global_of(const std::unique_ptr<Output>& output) { return output->global; }
    std::string name() const {
        if (!xdg_name.empty())
            return xdg_name;
        if (!output_name.empty())
            return output_name;
        return "wl_output-" + std::to_string(global);
    }
};

namespace {

Output& of(void* data) {
    return *static_cast<Output*>(data);
}

const wl_output_listener output_listener = {
    .geometry =
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
           std::int32_t, const char*, const char*, std::int32_t) {
            if (!of(data).xdg_placed) {
                of(data).x = x;
                of(data).y = y;
            }
        },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
            if (flags & WL_OUTPUT_MODE_CURRENT) {
                of(data).width = width;
                of(data).height = height;
            }
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, std::int32_t) {},
    .name = [](void* data, wl_output*, const char* name) { of(data).output_name = name; },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener xdg_output_listener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            of(data).x = x;
            of(data).y = y;
            of(data).xdg_placed = true;
        },
    .logical_size = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) { of(data).xdg_name = name; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

void release(Output& output) {
    if (output.xdg)
        zxdg_output_v1_destroy(output.xdg);
    if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output.output);
    else
        wl_output_destroy(output.output);
}

}  // namespace

OutputList::OutputList(WaylandConnection& connection) : connection_(connection) {
    // Version 2 tells the output's name.
    if (const auto xdg = connection_.find(zxdg_output_manager_v1_interface.name))
        xdg_manager_ = static_cast<zxdg_output_manager_v1*>(
            connection_.bind(*xdg, &zxdg_output_manager_v1_interface, 3));
}

OutputList::~OutputList() {
    for (const auto& output : outputs_)
        release(*output);
    if (xdg_manager_)
        zxdg_output_manager_v1_destroy(xdg_manager_);
}

Result<std::vector<Monitor>> OutputList::list() {
    if (auto done = connection_.roundtrip(); !done)
        return std::unexpected(done.error());
    const auto globals = connection_.find_all(wl_output_interface.name);
    std::erase_if(outputs_, [&](const auto& output) {
        const bool gone = std::ranges::find(globals, output->global,
                                            &WaylandConnection::Global::name) == globals.end();
        if (gone)
            release(*output);
        return gone;
    });
    bool added = false;
    for (const auto& global : globals) {
        if (std::ranges::find(outputs_, global.name, &Output::global_of) != outputs_.end())
            continue;
        auto output = std::make_unique<Output>();
        output->global = global.name;
        output->output = static_cast<wl_output*>(connection_.bind(global, &wl_output_interface, 4));
        wl_output_add_listener(output->output, &output_listener, output.get());
        if (xdg_manager_) {
            output->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager_, output->output);
            zxdg_output_v1_add_listener(output->xdg, &xdg_output_listener, output.get());
        }
        outputs_.push_back(std::move(output));
        added = true;
    }
    if (added) {
        if (auto done = connection_.roundtrip(); !done)
            return std::unexpected(done.error());
    }

    std::vector<Monitor> monitors;
    for (const auto& output : outputs_) {
        monitors.push_back({output->name(), false, output->x, output->y,
                            std::uint32_t(std::max(output->width, 0)),
                            std::uint32_t(std::max(output->height, 0))});
    }
    const auto origin = std::ranges::find_if(
        monitors, [](const Monitor& monitor) { return monitor.x == 0 && monitor.y == 0; });
    if (origin != monitors.end())
        origin->is_primary = true;
    else if (!monitors.empty())
        monitors.front().is_primary = true;
    return monitors;
}

wl_output* OutputList::find(const std::string& name) const {
    const auto found =
        std::ranges::find_if(outputs_, [&](const auto& output) { return output->name() == name; });
    return found == outputs_.end() ? nullptr : (*found)->output;
}

}  // namespace quorvin::screenshot::wayland
