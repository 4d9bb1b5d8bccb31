#include "agent/agent_app.hpp"

#include "core/log.hpp"

namespace quorvin {

// A window of the window process, seen from the agent. Showing it starts that process when it
// is not running; the other operations have nothing to do while it is not.
class AgentApp::Window final : public AppWindow {
  public:
    Window(WindowProcess& process, std::string_view label) : process_(process), label_(label) {}
    std::string_view label() const { return label_; }

    Status show() override { return op("show", true); }
    Status hide() override { return op("hide", false); }
    Status set_focus() override { return op("focus", false); }
    Status center() override { return op("center", false); }
    Result<bool> is_visible() override {
        auto visible = process_.window_op(label_, "visible", false);
        if (!visible)
            return std::unexpected(std::move(visible.error()));
        return visible->has_value() && (*visible)->is_boolean() && (*visible)->get<bool>();
    }
    Status emit(std::string_view event, const Json& payload) override {
        process_.emit(label_, event, payload);
        return {};
    }

  private:
    Status op(std::string_view name, bool start) {
        if (auto done = process_.window_op(label_, name, start); !done)
            return std::unexpected(std::move(done.error()));
        return {};
    }

    WindowProcess& process_;
    std::string label_;
};

AgentApp::AgentApp(WindowProcessOptions options)
    : loop_(g_main_loop_new(nullptr, FALSE)),
      process_(std::move(options),
               [this](std::string name, Json args, WindowProcess::Answer answer) {
                   run_command(std::move(name), std::move(args), std::move(answer));
               }) {
    windows_.push_back(std::make_unique<Window>(process_, "main"));
    windows_.push_back(std::make_unique<Window>(process_, "update"));
}

void AgentApp::set_command_router(const CommandRouter* router) {
    std::vector<Waiting> waiting;
    {
        std::lock_guard lock(router_mutex_);
        router_ = router;
        waiting.swap(waiting_);
    }
    for (auto& command : waiting)
        run_command(std::move(command.name), std::move(command.args), std::move(command.answer));
}

void AgentApp::run_command(std::string name, Json args, WindowProcess::Answer answer) const {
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

AgentApp::~AgentApp() {
    g_main_loop_unref(loop_);
}

void AgentApp::load_pages() {
    if (auto started = process_.start(); !started)
        log::get().error("{}", started.error().message());
}

AppWindow* AgentApp::window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

Status AgentApp::emit(std::string_view event, const Json& payload) {
    process_.emit("", event, payload);
    return {};
}

void AgentApp::run_on_main_thread(std::function<void()> task) {
    main_thread_.post(std::move(task));
}

void AgentApp::exit(int code) {
    main_thread_.post([this, code] {
        exit_code_ = code;
        g_main_loop_quit(loop_);
    });
}

void AgentApp::exit_after(std::chrono::milliseconds delay, int code) {
    main_thread_.post_after(delay, [this, code] { exit(code); });
}

int AgentApp::run_event_loop() {
    g_main_loop_run(loop_);
    return exit_code_;
}

}  // namespace quorvin
