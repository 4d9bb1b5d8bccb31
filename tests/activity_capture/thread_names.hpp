#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace quorvin::testing {

// Polls until `done` holds or `timeout` passes; answers whether it holds.
template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How many threads of this process carry the given kernel name.
inline int threads_named(std::string_view name) {
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    ::closedir(tasks);
    return count;
}

}  // namespace quorvin::testing
