// Prints what the desktop's network monitor answers through the probe: online, offline or
// unknown. Run by the connectivity integration test, also inside a network namespace.
#include <cstdio>

#include "sync/connectivity.hpp"

int main() {
    const auto answer = quorvin::make_desktop_connectivity_probe()->check();
    std::printf("%s\n", std::string(quorvin::connectivity_answer_name(answer)).c_str());
    return 0;
}
