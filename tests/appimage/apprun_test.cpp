// AppRun of the agent's AppImage: GTK 3 and WebKitGTK 4.1 come from the system, and a missing one
// is named with its package in one line instead of a loader error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status;
    std::string output;
};

Ran run_shell(const std::string& command) {
    Ran ran{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        ran.output.append(buf, n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

void write_script(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << text;
    fs::permissions(path, fs::perms(0755));
}

TEST(AppImageAppRun, StartsTheProgramOrNamesTheMissingSystemPackages) {
    struct Case {
        const char* name;
        std::vector<std::string> known;  // sonames the stand-in ldconfig lists
        int status;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"both present", {"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0"}, 0, "agent [a b] [-x]\n"},
        {"no web engine",
         {"libgtk-3.so.0"},
         127,
         "Quorvin needs GTK 3 and WebKitGTK 4.1 from the system; install them first: sudo apt "
         "install libwebkit2gtk-4.1-0\n"},
        {"neither",
         {"libc.so.6"},
         127,
         "Quorvin needs GTK 3 and WebKitGTK 4.1 from the system; install them first: sudo apt "
         "install libgtk-3-0 libwebkit2gtk-4.1-0\n"},
        // No library list at all: the loader has the last word.
        {"no ldconfig answer", {}, 0, "agent [a b] [-x]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvin::testing::TempDir dir;
        const fs::path appdir = dir / "AppDir";
        fs::create_directories(appdir);
        fs::copy_file(QUORVIN_SOURCE_DIR "/tools/appimage/AppRun", appdir / "AppRun");
        write_script(appdir / "usr/bin/quorvin-desktop-agent",
                     "printf 'agent'; printf ' [%s]' \"$@\"; echo\n");
        std::string listing;
        for (const auto& soname : c.known)
            listing += "\t" + soname + " (libc6,x86-64) => /lib/x86_64-linux-gnu/" + soname + "\n";
        write_script(dir / "bin/ldconfig", "printf '" + listing + "'\n");

        const Ran ran = run_shell("PATH='" + (dir / "bin").string() + ":/usr/bin:/bin' '" +
                                  (appdir / "AppRun").string() + "' 'a b' -x");
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.output, c.output);
    }
}

}  // namespace
