#include "app/agent_shell.hpp"

#include "core/log.hpp"

namespace quorvin {

// A window of the window process, seen from the agent. Showing it starts that process when it
// is not running; the other operations have nothing to do while it is not.
class AgentShell::Window final : public AppWindow {
  public:
    Window(UiProcess& ui, std::string_view label) : ui_(ui), label_(label) {}
    std::string_view label() const { return label_; }

    Status show() override { return op("show", true); }
    Status hide() override { return op("hide", false); }
    Status set_focus() override { return op("focus", false); }
    Status center() override { return op("center", false); }
    Result<bool> is_visible() override {
        auto visible = ui_.window_op(label_, "visible", false);
        if (!visible)
            return std::unexpected(std::move(visible.error()));
        return visible->has_value() && (*visible)->is_boolean() && (*visible)->get<bool>();
    }
    Status emit(std::string_view event, const Json& payload) override {
        ui_.emit(label_, event, payload);
        return {};
    }

  private:
    Status op(std::string_view name, bool start) {
        if (auto done = ui_.window_op(label_, name, start); !done)
            return std::unexpected(std::move(done.error()));
        return {};
    }

    UiProcess& ui_;
    std::string label_;
};

AgentShell::AgentShell(UiProcessOptions options)
    : loop_(g_main_loop_new(nullptr, FALSE)),
      ui_(std::move(options), [this](std::string name, Json args, UiProcess::Answer answer) {
          run_command(std::move(name), std::move(args), std::move(answer));
      }) {
    windows_.push_back(std::make_unique<Window>(ui_, "main"));
    windows_.push_back(std::make_unique<Window>(ui_, "update"));
}

void AgentShell::set_command_router(const CommandRouter* router) {
    std::vector<Waiting> waiting;
    {
        std::lock_guard lock(router_mutex_);
        router_ = router;
        waiting.swap(waiting_);
    }
    for (auto& command : waiting)
        run_command(std::move(command.name), std::move(command.args), std::move(command.answer));
}

void AgentShell::run_command(std::string name, Json args, UiProcess::Answer answer) const {
    const CommandRouter* router = nullptr;
    {
        // The window process starts early, while the agent is still being set up.
        std::lock_guard lock(router_mutex_);
        if (!router_) {
            waiting_.push_back({std::move(name), std::move(args), std::move(answer)});
            return;
        }
        router = router_;
    }
    const bool known = router->dispatch(name, std::move(args), [answer](CommandAnswer outcome) {
        if (outcome)
            answer(true, std::move(*outcome));
        else
            answer(false, std::move(outcome.error()));
    });
    if (!known)
        answer(false, unknown_command_text(name));
}

AgentShell::~AgentShell() {
    g_main_loop_unref(loop_);
}

void AgentShell::load_pages() {
    if (auto started = ui_.start(); !started)
        log::get().error("{}", started.error().message());
}

AppWindow* AgentShell::window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

Status AgentShell::emit(std::string_view event, const Json& payload) {
    ui_.emit("", event, payload);
    return {};
}

void AgentShell::run_on_main_thread(std::function<void()> task) {
    main_thread_.post(std::move(task));
}

void AgentShell::exit(int code) {
    main_thread_.post([this, code] {
        exit_code_ = code;
        g_main_loop_quit(loop_);
    });
}

void AgentShell::exit_after(std::chrono::milliseconds delay, int code) {
    main_thread_.post_after(delay, [this, code] { exit(code); });
}

int AgentShell::run_event_loop() {
    g_main_loop_run(loop_);
    return exit_code_;
}

}  // namespace quorvin
