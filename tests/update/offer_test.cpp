#include "update/offer.hpp"

#include <gtest/gtest.h>

#include "update/fakes.hpp"

namespace quorvin::update {
namespace {

using testing::FakeSettings;
using testing::FakeWindows;

UpdateCheck offer(std::string version) {
    return UpdateCheck{.status = "available",
                       .current_version = "0.1.12",
                       .new_version = std::move(version),
                       .download_url = "https://q.example/a",
                       .sha256 = std::string(64, 'a')};
}

TEST(ShowUpdateWindow, ShowsOnlyOverAVisibleMainWindow) {
    struct Case {
        const char* name;
        std::optional<bool> main_visible;
        bool update_exists;
        bool shown;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"visible", true, true, true, {"centre", "emit", "show", "focus"}},
        {"main hidden in the tray", false, true, false, {}},
        {"main visibility unreadable", std::nullopt, true, false, {}},
        {"update window missing", true, false, false, {}},
    };
    for (const auto& c : cases) {
        PendingUpdate pending;
        FakeWindows windows;
        windows.main_visible = c.main_visible;
        windows.update_exists = c.update_exists;
        const auto result = cmd_show_update_window(pending, windows, offer("0.2.0"));
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, c.shown) << c.name;
        EXPECT_EQ(windows.calls, c.calls) << c.name;
        // The offer is kept whether or not it could be shown.
        EXPECT_EQ(cmd_pending_update(pending), offer("0.2.0")) << c.name;
    }
}

TEST(ShowUpdateWindow, EmitsTheOfferAndReplacesAnEarlierOne) {
    PendingUpdate pending;
    FakeWindows windows;
    EXPECT_EQ(cmd_pending_update(pending), std::nullopt);
    ASSERT_TRUE(cmd_show_update_window(pending, windows, offer("0.2.0")));
    ASSERT_TRUE(cmd_show_update_window(pending, windows, offer("0.3.0")));
    ASSERT_EQ(windows.emitted.size(), 2u);
    EXPECT_EQ(windows.emitted[1], update_check_to_json(offer("0.3.0")));
    EXPECT_EQ(cmd_pending_update(pending)->new_version, "0.3.0");
}

TEST(ShowUpdateWindow, ShowFailureIsTheCommandsFailure) {
    PendingUpdate pending;
    FakeWindows windows;
    windows.show_error = "failed to show window";
    const auto result = cmd_show_update_window(pending, windows, offer("0.2.0"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "failed to show window");
    EXPECT_TRUE(cmd_pending_update(pending));
}

TEST(DismissUpdate, HidesAndKeepsTheOffer) {
    PendingUpdate pending;
    FakeWindows windows;
    windows.main_visible = false;
    ASSERT_TRUE(cmd_show_update_window(pending, windows, offer("0.2.0")));
    EXPECT_TRUE(cmd_dismiss_update(windows));
    EXPECT_EQ(windows.calls, std::vector<std::string>{"hide"});
    EXPECT_TRUE(cmd_pending_update(pending));

    windows.hide_error = "failed to hide window";
    const auto failed = cmd_dismiss_update(windows);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "failed to hide window");
}

TEST(SkipUpdate, StoresTrimmedVersionAndHides) {
    FakeSettings settings;
    FakeWindows windows;
    windows.hide_error = "failed to hide window";  // the choice is saved all the same
    ASSERT_TRUE(cmd_skip_update(settings, windows, "  0.2.0 \t"));
    EXPECT_EQ(settings.skipped, "0.2.0");
    EXPECT_EQ(windows.calls, std::vector<std::string>{"hide"});
}

TEST(SkipUpdate, FailuresChangeNothing) {
    struct Case {
        const char* version;
        std::optional<std::string> write_error;
        const char* message;
    };
    const Case cases[] = {
        {"   ", std::nullopt, "skip.empty_version"},
        {"", std::nullopt, "skip.empty_version"},
        {"0.2.0", "writing settings.json.tmp", "writing settings.json.tmp"},
    };
    for (const auto& c : cases) {
        FakeSettings settings;
        settings.write_error = c.write_error;
        FakeWindows windows;
        const auto result = cmd_skip_update(settings, windows, c.version);
        ASSERT_FALSE(result) << c.version;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(settings.skipped, std::nullopt);
        EXPECT_TRUE(windows.calls.empty());
    }
}

}  // namespace
}  // namespace quorvin::update
