// A window process without windows, for the agent side's tests: it speaks the channel on
// descriptor 3, keeps a visible flag per window, records the answers it receives in
// $STANDIN_LOG and, when $STANDIN_INVOKE names a command, sends it once at start. With
// $STANDIN_STALL it never reads: a window process that hangs.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "channel/messages.hpp"

int main() {
    using namespace quorvin;
    constexpr int channel = 3;
    std::map<std::string, bool> shown;
    const auto any_shown = [&] {
        for (const auto& [label, visible] : shown) {
            if (visible)
                return true;
        }
        return false;
    };
    send_message(channel, {{"t", "visible"}, {"any", false}});
    if (const char* name = std::getenv("STANDIN_INVOKE")) {
        send_message(channel, {{"t", "invoke"},
                               {"w", "main"},
                               {"d", 1},
                               {"id", "r1"},
                               {"name", name},
                               {"args", Json::object()}});
    }
    if (std::getenv("STANDIN_STALL")) {
        for (;;)
            ::pause();
    }
    MessageReader reader;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(channel, buffer, sizeof buffer, 0)) > 0;) {
        for (const Json& message : reader.feed(std::string_view(buffer, std::size_t(n)))) {
            const std::string type = message.value("t", "");
            if (type == "answer" || type == "emit") {
                if (const char* log = std::getenv("STANDIN_LOG"))
                    std::ofstream(log, std::ios::app) << message.dump() << "\n";
                continue;
            }
            if (type != "op")
                continue;
            const std::string label = message.value("w", "");
            const std::string op = message.value("op", "");
            Json value;
            if (op == "show" || op == "hide") {
                shown[label] = op == "show";
                send_message(channel, {{"t", "visible"}, {"any", any_shown()}});
            } else if (op == "visible") {
                value = shown[label];
            }
            send_message(channel,
                         {{"t", "reply"}, {"rid", message["rid"]}, {"ok", true}, {"v", value}});
        }
    }
    return 0;
}
