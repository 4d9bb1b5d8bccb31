// Peak memory added while a 200 MB package is downloaded from the dev server, hashed and
// stored: the body must stream through, never sit in memory.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/http_client.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"
#include "update/download.hpp"
#include "update/fetch.hpp"

namespace {

using namespace quorvin;

constexpr std::uint64_t package_size = 200ull * 1000 * 1000;

// kB of this process from /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":"))
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

EnvLookup home_env(const std::filesystem::path& home) {
    return [home = home.string()](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home;
        return std::nullopt;
    };
}

}  // namespace

int main() {
    testing::DevServerProcess server;
    server.start();
    const testing::TempDir home;
    const auto client = new_http_client(std::nullopt);
    if (!client) {
        fmt::print(stderr, "update_download_peak_mb: {}\n", client.error().message());
        return 1;
    }
    HttpTransport& http = **client;

    // The manifest first: it tells the digest, and warms up the HTTP and TLS libraries so that
    // their one-time set-up does not count.
    std::string body;
    const auto manifest_url =
        fmt::format("{}/downloads/manifests/valid.json?size={}", server.origin(), package_size);
    const auto fetched =
        update::fetch(http, manifest_url, std::chrono::seconds(120), [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
    if (fetched.outcome != update::FetchOutcome::complete) {
        fmt::print(stderr, "update_download_peak_mb: manifest not fetched\n");
        return 1;
    }
    const auto manifest = Json::parse(body);

    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = status_kb("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    const auto stored = update::cmd_download_update(
        http, home_env(home.path()), manifest.at("downloadUrl").get<std::string>(),
        manifest.at("sha256").get<std::string>(), manifest.at("size").get<std::uint64_t>());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const long peak = status_kb("VmHWM");
    if (!stored || before < 0 || peak < 0) {
        fmt::print(stderr, "update_download_peak_mb: download failed: {}\n",
                   stored ? "no memory figures" : stored.error().message());
        return 1;
    }
    fmt::print("bench update_download_peak_mb {:.1f} MB\n", (peak - before) / 1024.0);
    fmt::print("bench update_download_200mb_s {:.2f} s\n", took.count());
    return 0;
}
