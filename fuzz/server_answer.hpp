#pragma once

#include <string_view>

#include "support/fake_api.hpp"

namespace quorvin::fuzz {

// The agent's side of a server that answers `body` with HTTP 200 to every request in turn.
template <class Command>
void answer_with(std::initializer_list<std::string_view> bodies, Command&& command) {
    testing::FakeApi api;
    for (const auto body : bodies)
        api.http->answer(200, std::string(body));
    if (const auto answer = command(api.services()))
        (void)answer->dump();
}

}  // namespace quorvin::fuzz
