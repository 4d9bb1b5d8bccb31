// The desktop's network monitor through the probe, in this machine's network and in an empty
// network namespace (only a loopback that is down, no route at all).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

const std::string probe = std::string(QUORVIN_BINARY_DIR) + "/tests/sync/sync_connectivity_probe";

// The first line the command prints, and its exit status.
std::pair<std::string, int> run(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return {"", -1};
    std::array<char, 256> line{};
    std::string out = std::fgets(line.data(), line.size(), pipe) ? line.data() : "";
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return {out, ::pclose(pipe)};
}

// Whether the kernel has a default route (IPv4 or IPv6) outside the loopback.
bool has_default_route() {
    std::ifstream v4("/proc/net/route");
    std::string iface, destination, rest;
    std::getline(v4, rest);
    while (v4 >> iface >> destination && std::getline(v4, rest)) {
        if (destination == "00000000" && iface != "lo")
            return true;
    }
    std::ifstream v6("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(v6, line)) {
        if (line.starts_with("00000000000000000000000000000000 00") && !line.ends_with(" lo"))
            return true;
    }
    return false;
}

TEST(DesktopConnectivity, EmptyNetworkNamespaceIsOffline) {
    const auto [answer, status] = run("unshare --net " + probe);
    if (answer.empty())
        GTEST_SKIP() << "no network namespace here (unshare exit " << status << ")";
    EXPECT_EQ(answer, "offline");
}

TEST(DesktopConnectivity, HostNetworkFollowsItsDefaultRoute) {
    const auto [answer, status] = run(probe);
    ASSERT_EQ(status, 0);
    if (has_default_route()) {
        EXPECT_NE(answer, "offline");
    } else {
        EXPECT_EQ(answer, "offline");
    }
}

}  // namespace
