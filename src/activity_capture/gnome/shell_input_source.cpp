#include "activity_capture/gnome/shell_input_source.hpp"

#include <gio/gio.h>

#include "activity_capture/dbus/bus_caller.hpp"
#include "activity_capture/gnome/gnome_sources.hpp"
#include "core/log.hpp"

namespace quorvin::activity::gnome {

ShellInputSource::ShellInputSource(std::shared_ptr<dbus::BusCaller> bus, InputAnswering answering,
                                   std::chrono::milliseconds period)
    : bus_(std::move(bus)), answering_(std::move(answering)), period_(period) {}

Result<ShellInputSource::Counts> ShellInputSource::take() {
    auto reply =
        bus_->call(focus_bus_name, focus_path, focus_interface, "InputCounts", nullptr, "(tt)");
    if (!reply)
        return std::unexpected(reply.error());
    guint64 keys = 0, pointer = 0;
    g_variant_get(reply->get(), "(tt)", &keys, &pointer);
    return Counts{keys, pointer};
}

Status ShellInputSource::listen(InputEventSink& sink) {
    std::unique_lock lock(mutex_);
    bool answered = true;
    while (!stop_requested_) {
        lock.unlock();
        auto counts = take();
        if (counts)
            sink.on_input_counts(counts->keys, counts->pointer);
        if (counts.has_value() != answered) {
            answered = counts.has_value();
            if (answering_)
                answering_->store(answered);
            auto& log = log::get(log::activity_capture);
            if (answered)
                log.info("activity capture: GNOME Shell counts input again");
            else
                log.warn("activity capture: GNOME Shell stopped counting input: {}",
                         counts.error().chain());
        }
        lock.lock();
        stopped_.wait_for(lock, period_, [this] { return stop_requested_; });
    }
    return {};
}

void ShellInputSource::stop() {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    stopped_.notify_all();
}

Result<std::unique_ptr<ShellInputSource>> open_shell_input_source() {
    auto bus = dbus::BusCaller::connect_session();
    if (!bus)
        return std::unexpected(bus.error());
    auto source = std::make_unique<ShellInputSource>(std::move(*bus));
    if (auto first = source->take(); !first)
        return std::unexpected(extension_error(first.error(), "count input"));
    return source;
}

void ShellInputListenerStarter::start_input_listener(InputCounter keystrokes,
                                                     InputCounter mouse_events) {
    auto bus = dbus::BusCaller::connect_session();
    if (!bus) {
        if (answering_)
            answering_->store(false);
        log::get(log::activity_capture)
            .warn("activity capture: input counts unavailable: {}", bus.error().chain());
        return;
    }
    listener_ = std::make_unique<InputListener>(
        std::move(keystrokes), std::move(mouse_events),
        std::make_unique<ShellInputSource>(std::move(*bus), answering_));
}

}  // namespace quorvin::activity::gnome
