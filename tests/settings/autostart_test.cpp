#include "settings/autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/files.hpp"
#include "core/version.hpp"
#include "settings/settings.hpp"
#include "support/fake_env.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

const fs::path program = "/opt/quorvin/quorvin-desktop-agent";

Result<fs::path> the_program() {
    return program;
}

Result<fs::path> no_executable() {
    return fail("reading /proc/self/exe: No such file or directory");
}

std::string entry_name() {
    return std::string(app_identifier) + ".desktop";
}

// A HOME with its own XDG_CONFIG_HOME, and one system folder standing in for /etc/xdg.
class AutostartTest : public ::testing::Test {
  protected:
    testing::TempDir home;
    testing::TempDir system;
    const EnvLookup env = testing::env_of({
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
        {"XDG_CONFIG_DIRS", "relative/ignored:" + system.path().string()},
    });
    testing::LogCapture log{log::root};
    const SettingsStore store{home.path() / "settings.json"};

    fs::path user_entry() const { return home.path() / "config/autostart" / entry_name(); }
    fs::path system_entry() const { return system / "autostart" / entry_name(); }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string read(const fs::path& path) { return read_file(path).value_or(""); }
    std::string state() { return cmd_get_autostart(env, the_program).value().get<std::string>(); }
};

TEST_F(AutostartTest, StateComesFromTheUserEntryElseTheSystemOne) {
    const std::string enabled = "[Desktop Entry]\nType=Application\nExec=x\n";
    const std::string hidden = "[Desktop Entry]\nType=Application\nHidden=true\n";
    const std::string gnome_off = "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled = false\n";
    const std::string hidden_elsewhere = enabled + "[Desktop Action quit]\nHidden=true\n";
    struct Case {
        std::optional<std::string> user, system;
        std::string state;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "off"},
        {enabled, std::nullopt, "on"},
        {hidden, std::nullopt, "off"},
        {gnome_off, std::nullopt, "off"},
        {hidden_elsewhere, std::nullopt, "on"},
        {"no group at all\nExec=x\n", std::nullopt, "off"},
        {std::nullopt, enabled, "on"},
        {hidden, enabled, "off"},
        {enabled, hidden, "on"},
    };
    for (const auto& c : cases) {
        fs::remove(user_entry());
        fs::remove(system_entry());
        if (c.user)
            write(user_entry(), *c.user);
        if (c.system)
            write(system_entry(), *c.system);
        EXPECT_EQ(state(), c.state) << c.user.value_or("-") << " / " << c.system.value_or("-");
    }
}

TEST_F(AutostartTest, SwitchingOnWritesTheEntryAndOffRemovesIt) {
    EXPECT_EQ(cmd_set_autostart(store, true, env, the_program).value(), "on");
    EXPECT_EQ(read(user_entry()), autostart_entry_text(program));
    EXPECT_NE(read(user_entry()).find("\nExec=/opt/quorvin/quorvin-desktop-agent --minimised\n"),
              std::string::npos);
    EXPECT_NE(read(user_entry()).find("\nX-GNOME-Autostart-Delay="), std::string::npos);
    EXPECT_FALSE(fs::exists(user_entry().string() + ".tmp"));
    EXPECT_TRUE(store.load()->autostart);
    EXPECT_EQ(state(), "on");

    // Switching on again replaces a hidden entry.
    write(user_entry(), "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(cmd_set_autostart(store, true, env, the_program).value(), "on");

    EXPECT_EQ(cmd_set_autostart(store, false, env, the_program).value(), "off");
    EXPECT_FALSE(fs::exists(user_entry()));
    EXPECT_FALSE(store.load()->autostart);
    EXPECT_EQ(cmd_set_autostart(store, false, env, the_program).value(), "off");
    EXPECT_EQ(log.text(), "");
}

TEST_F(AutostartTest, SwitchingOffHidesASystemWideEntry) {
    write(system_entry(), "[Desktop Entry]\nType=Application\nExec=x\n");
    EXPECT_EQ(state(), "on");
    EXPECT_EQ(cmd_set_autostart(store, false, env, the_program).value(), "off");
    EXPECT_NE(read(user_entry()).find("\nHidden=true\n"), std::string::npos);
    EXPECT_EQ(read(system_entry()), "[Desktop Entry]\nType=Application\nExec=x\n");
    EXPECT_EQ(cmd_set_autostart(store, true, env, the_program).value(), "on");
    EXPECT_EQ(read(user_entry()), autostart_entry_text(program));

    // A system entry that is itself hidden needs no user entry to stay off.
    write(system_entry(), "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(cmd_set_autostart(store, false, env, the_program).value(), "off");
    EXPECT_FALSE(fs::exists(user_entry()));
}

TEST_F(AutostartTest, FailuresAnswerTheirErrorWordAndMirrorWhatIsThere) {
    EXPECT_EQ(cmd_get_autostart(env, no_executable).error().message(), "autostart.registry");
    EXPECT_EQ(cmd_set_autostart(store, true, env, no_executable).error().message(),
              "autostart.registry");
    EXPECT_FALSE(fs::exists(user_entry()));
    EXPECT_NE(log.text().find("warning autostart.set failed: autostart.registry"),
              std::string::npos);

    // The autostart folder cannot be created: a file has its name.
    auto settings = default_settings();
    settings.autostart = true;
    ASSERT_TRUE(store.save(settings));
    write(user_entry().parent_path().string(), "not a folder");
    EXPECT_EQ(cmd_set_autostart(store, true, env, the_program).error().message(),
              "autostart.not_applied");
    EXPECT_FALSE(store.load()->autostart);
    EXPECT_NE(log.text().find("warning autostart.set failed: autostart.not_applied"),
              std::string::npos);
}

TEST(AutostartEntry, ExecQuotesAndEscapesTheProgramPath) {
    const auto exec_line = [](const fs::path& path) {
        const std::string text = autostart_entry_text(path);
        const auto start = text.find("\nExec=") + 6;
        return text.substr(start, text.find('\n', start) - start);
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/quorvin-desktop-agent", "/usr/bin/quorvin-desktop-agent --minimised"},
        {"/home/ann/My Apps/Quorvin.AppImage",
         R"("/home/ann/My Apps/Quorvin.AppImage" --minimised)"},
        {"/opt/100%/agent", "/opt/100%%/agent --minimised"},
        {R"(/tmp/$x"y\z)", R"("/tmp/\\$x\\"y\\\\z" --minimised)"},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(exec_line(path), exec) << path;
}

TEST(AutostartEntry, ProgramIsTheAppImageElseTheRunningExecutable) {
    testing::TempDir dir;
    fs::create_symlink("/opt/agent/quorvin-desktop-agent", dir / "exe");
    fs::create_symlink("/opt/agent/quorvin-desktop-agent (deleted)", dir / "replaced");
    const auto env = [](std::optional<std::string> appimage) -> EnvLookup {
        return [appimage](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == "APPIMAGE" ? appimage : std::nullopt;
        };
    };
    const fs::path installed = "/opt/agent/quorvin-desktop-agent";
    EXPECT_EQ(login_executable(env("/home/ann/Quorvin.AppImage"), dir / "exe").value(),
              "/home/ann/Quorvin.AppImage");
    EXPECT_EQ(login_executable(env(std::nullopt), dir / "exe").value(), installed);
    EXPECT_EQ(login_executable(env(""), dir / "exe").value(), installed);
    EXPECT_EQ(login_executable(env("Quorvin.AppImage"), dir / "exe").value(), installed);
    EXPECT_EQ(login_executable(env(std::nullopt), dir / "replaced").value(), installed);
    EXPECT_FALSE(login_executable(env(std::nullopt), dir / "missing").has_value());
    EXPECT_EQ(current_executable().value(), fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace quorvin
