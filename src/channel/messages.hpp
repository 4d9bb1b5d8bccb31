#pragma once

#include <string>
#include <vector>

#include "core/json.hpp"

namespace quorvin {

// The private channel between the agent and its window process: one JSON object per line over
// a connected Unix socket that only the two ends hold.
//
// The window process sends: {"t":"invoke","w","d","id","name","args"} (a page's command),
// {"t":"reply","rid","ok","v"} (the outcome of an operation), {"t":"visible","any"} (whether a
// window is shown). The agent sends: {"t":"answer","w","d","id","ok","v"} (a command's outcome),
// {"t":"op","rid","w","op"} (show, hide, focus, center, visible), {"t":"emit","w","e","p"}.

// One message as it goes over the socket: a line of JSON.
std::string message_line(const Json& message);
// Writes one message, waiting while the socket is full; false when the other end has gone.
bool send_message(int fd, const Json& message);

// Splits what arrives on the socket into messages; a line that is not a JSON object is dropped.
class MessageReader {
  public:
    // Takes the bytes read; gives the messages they complete.
    std::vector<Json> feed(std::string_view bytes);

  private:
    std::string pending_;
};

}  // namespace quorvin
