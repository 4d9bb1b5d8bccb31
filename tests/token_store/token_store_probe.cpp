// Runs the token commands against whatever Secret Service the session bus offers and prints
// each answer as "<command>: ok <json>" or "<command>: error <full chain>".
//
// With "race <service> <mix>" it instead runs the operations of <mix> (r = read, s = store,
// d = delete) at once on threads, from the process's first use of the store, against the item
// <service>/api-bearer-token; each prints "<index><op>: ok" or ": error ...", then "final: <secret
// or none>".
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "token_store/token_store.hpp"

namespace {

void print(const char* command, const quorvin::Result<quorvin::Json>& answer) {
    if (answer) {
        std::printf("%s: ok %s\n", command, answer->dump().c_str());
    } else {
        std::printf("%s: error %s\n", command, answer.error().chain().c_str());
    }
}

int race(const quorvin::SecretItemName& item, const std::string& mix) {
    const auto backend = quorvin::make_secret_service_backend();
    quorvin::SecretBackend& store = *backend;
    std::latch start(static_cast<std::ptrdiff_t>(mix.size()));
    std::vector<std::string> lines(mix.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                quorvin::Status outcome;
                if (mix[i] == 'r') {
                    auto read = store.lookup(item);
                    if (!read)
                        outcome = std::unexpected(read.error());
                } else if (mix[i] == 's') {
                    outcome = store.store(item, "secret-" + std::to_string(i));
                } else {
                    outcome = store.remove(item);
                }
                lines[i] = std::to_string(i) + mix[i] +
                           (outcome ? ": ok" : ": error " + outcome.error().chain());
            });
        }
    }
    for (const auto& line : lines)
        std::printf("%s\n", line.c_str());
    const auto final = store.lookup(item);
    std::printf("final: %s\n", !final               ? ("error " + final.error().chain()).c_str()
                               : final->has_value() ? final->value().c_str()
                                                    : "none");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "race")
        return race({argv[2], "api-bearer-token"}, argv[3]);
    const std::string token = argc > 1 ? argv[1] : "probe-token";
    const auto backend = quorvin::make_secret_service_backend();
    quorvin::SecretBackend& store = *backend;
    print("cmd_set_token", quorvin::cmd_set_token(token, store));
    print("cmd_has_token", quorvin::cmd_has_token(store));
    print("cmd_clear_token", quorvin::cmd_clear_token(store));
    return 0;
}
