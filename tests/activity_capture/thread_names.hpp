#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "support/eventually.hpp"

namespace quorvin::testing {

// Polls until `done` holds or `timeout` passes; answers whether it holds.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return eventually(done, timeout);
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
