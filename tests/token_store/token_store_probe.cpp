// Runs the token commands against whatever Secret Service the session bus offers and prints
// each answer as "<command>: ok <json>" or "<command>: error <full chain>".
#include <cstdio>
#include <string>

#include "token_store/token_store.hpp"

namespace {

void print(const char* command, const quorvin::Result<quorvin::Json>& answer) {
    if (answer) {
        std::printf("%s: ok %s\n", command, answer->dump().c_str());
    } else {
        std::printf("%s: error %s\n", command, answer.error().chain().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string token = argc > 1 ? argv[1] : "probe-token";
    print("cmd_set_token", quorvin::cmd_set_token(token));
    print("cmd_has_token", quorvin::cmd_has_token());
    print("cmd_clear_token", quorvin::cmd_clear_token());
    return 0;
}
