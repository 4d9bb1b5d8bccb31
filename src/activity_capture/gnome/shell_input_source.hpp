#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "activity_capture/input_listener.hpp"

namespace quorvin::activity::dbus {
class BusCaller;
}

namespace quorvin::activity::gnome {

// Key presses and pointer events as this project's GNOME Shell extension counts them inside the
// Shell: two numbers since the last read, never which key or where. The Shell counts while this
// reader is on the bus.
class ShellInputSource final : public InputEventSource {
  public:
    struct Counts {
        std::uint64_t keys = 0;
        std::uint64_t pointer = 0;
    };

    // `answering`, when given, follows whether the reads of listen() succeed.
    explicit ShellInputSource(std::shared_ptr<dbus::BusCaller> bus,
                              InputAnswering answering = nullptr,
                              std::chrono::milliseconds period = std::chrono::seconds(1));

    // The counts since the last read; the first read starts the counting.
    Result<Counts> take();
    // Reads once a period, handing the counts to the sink, until stop(). A Shell that stops
    // answering (the extension turned off, the Shell restarting) is said once and read again
    // each period, so that counting resumes when it is back.
    Status listen(InputEventSink& sink) override;
    void stop() override;

  private:
    std::shared_ptr<dbus::BusCaller> bus_;
    InputAnswering answering_;
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_requested_ = false;
};

// Connects to the session bus and takes a first read (which starts the counting); fails when
// the extension is not installed, not enabled or refuses us.
Result<std::unique_ptr<ShellInputSource>> open_shell_input_source();

// Starts the listener on the extension's counts, telling `answering` whether they come; owns
// the listener for as long as it lives itself.
class ShellInputListenerStarter final : public InputListenerStarter {
  public:
    explicit ShellInputListenerStarter(InputAnswering answering)
        : answering_(std::move(answering)) {}
    void start_input_listener(InputCounter keystrokes, InputCounter mouse_events) override;

  private:
    InputAnswering answering_;
    std::unique_ptr<InputListener> listener_;
};

}  // namespace quorvin::activity::gnome
