#pragma once

#include <algorithm>
#include <thread>

namespace quorvin::screenshot {

// Threads for one image's blur and JPEG when the caller leaves it open (0): one per core, at
// most four. A screenshot comes every few minutes, and each thread holds its own band of rows
// and encoder (about 7 MB at 3840x2160), so more cores would only raise the peak.
inline constexpr unsigned max_image_threads = 4;

inline unsigned image_threads(unsigned asked) {
    if (asked != 0)
        return asked;
    return std::clamp(std::thread::hardware_concurrency(), 1u, max_image_threads);
}

}  // namespace quorvin::screenshot
