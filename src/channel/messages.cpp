#include "channel/messages.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "core/log.hpp"

namespace quorvin {

std::string message_line(const Json& message) {
    // Invalid UTF-8 in a window title or a server's text must not end the channel.
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

bool send_message(int fd, const Json& message) {
    const std::string line = message_line(message);
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<Json> MessageReader::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<Json> messages;
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos;
         start = end + 1) {
        Json message =
            Json::parse(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                        pending_.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (message.is_object())
            messages.push_back(std::move(message));
        else
            log::get().warn("window channel: a malformed message was dropped");
    }
    pending_.erase(0, start);
    return messages;
}

}  // namespace quorvin
