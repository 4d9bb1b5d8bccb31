// The session-bus adapters against the real bus of tools/test-session.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "agent/dbus_notifier.hpp"
#include "agent/dbus_single_instance.hpp"
#include "agent/session_bus.hpp"
#include "core/version.hpp"
#include "support/notification_recorder.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

TEST(DbusNotifier, SendsOneNotifyPerCall) {
    testing::NotificationRecorder service;
    ASSERT_TRUE(service.serving());
    DbusNotifier notifier;
    notifier.notify("Tâche démarrée", "Le suivi de la tâche a commencé dans Quorvin.");
    // From another thread too: commands and the sync loop notify from their own threads.
    std::thread([&] {
        notifier.notify("Screenshot saved", "2 screenshots synced with Quorvin.");
    }).join();
    const auto shown = service.wait_for(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].app_name, "Quorvin");
    // Named like the installed icon and desktop entry, so desktops show the icon and group the
    // notifications under the application.
    EXPECT_EQ(shown[0].app_icon, app_identifier);
    EXPECT_EQ(shown[0].desktop_entry, app_identifier);
    EXPECT_EQ(shown[0].summary, "Tâche démarrée");
    EXPECT_EQ(shown[0].body, "Le suivi de la tâche a commencé dans Quorvin.");
    EXPECT_EQ(shown[1].summary, "Screenshot saved");
}

TEST(DbusNotifier, NoServiceIsNotAnError) {
    // Nobody owns the name: the call goes out and its failure is dropped.
    DbusNotifier().notify("Task started", "Task tracking has started in Quorvin.");
    // And no session bus at all.
    testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    DbusNotifier().notify("Task started", "Task tracking has started in Quorvin.");
}

TEST(SingleInstance, SecondLaunchHandsItsArgumentsToTheFirst) {
    using Handed = std::pair<std::vector<std::string>, std::string>;
    std::mutex mutex;
    std::vector<Handed> calls;
    std::promise<Handed> handed;
    std::promise<InstanceRole> first_role;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* first = new_session_bus_connection();
    ASSERT_NE(first, nullptr);

    // The running instance serves the hand-off from its own loop, as the agent's main loop does.
    std::thread running([&] {
        g_main_context_push_thread_default(context);
        first_role.set_value(claim_single_instance(
            first, {"quorvin-desktop-agent"},
            [&](const std::vector<std::string>& args, const std::string& cwd) {
                std::lock_guard lock(mutex);
                calls.emplace_back(args, cwd);
                if (calls.size() == 1)
                    handed.set_value(calls.front());
            }));
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    ASSERT_EQ(first_role.get_future().get(), InstanceRole::primary);

    GDBusConnection* second = new_session_bus_connection();
    EXPECT_EQ(claim_single_instance(second, {"quorvin-desktop-agent", "--minimised"},
                                    [](const auto&, const auto&) { FAIL() << "not the owner"; }),
              InstanceRole::handed_off);
    auto arrived = handed.get_future();
    ASSERT_EQ(arrived.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [args, cwd] = arrived.get();
    EXPECT_EQ(args, (std::vector<std::string>{"quorvin-desktop-agent", "--minimised"}));
    EXPECT_EQ(cwd, std::filesystem::current_path().string());

    // The service answers on the documented name, path and interface.
    GVariant* reply = g_dbus_connection_call_sync(
        second, "com.quorvin.desktop-agent.SingleInstance",
        "/com/quorvin/desktop_agent/SingleInstance", "org.SingleInstance.DBus", "ExecuteCallback",
        g_variant_new("(^ass)", std::array<const char*, 2>{"again", nullptr}.data(), "/"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply)
        g_variant_unref(reply);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], Handed({"again"}, "/"));
    }

    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    running.join();
    g_dbus_connection_close_sync(first, nullptr, nullptr);
    g_dbus_connection_close_sync(second, nullptr, nullptr);
    g_object_unref(first);
    g_object_unref(second);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

// The unique name of the connection that owns the single-instance name, or "" when none does.
std::string instance_owner(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", "com.quorvin.desktop-agent.SingleInstance"),
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return "";
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string result = owner;
    g_variant_unref(reply);
    return result;
}

// An update's new version starts while the old one is still ending: the old one gives the name
// up first, so the new one becomes the running instance instead of handing over to it.
TEST(SingleInstance, AReleasedNameGoesToTheNextLaunchAndCanBeTakenBack) {
    GDBusConnection* ending = new_session_bus_connection();
    GDBusConnection* next = new_session_bus_connection();
    ASSERT_NE(ending, nullptr);
    ASSERT_NE(next, nullptr);
    const auto no_hand_off = [](const auto&, const auto&) { FAIL() << "no hand-off expected"; };
    ASSERT_EQ(claim_single_instance(ending, {"quorvin-desktop-agent"}, no_hand_off),
              InstanceRole::primary);
    release_single_instance_name(ending);
    EXPECT_EQ(instance_owner(ending), "");
    EXPECT_EQ(claim_single_instance(next, {"quorvin-desktop-agent"}, no_hand_off),
              InstanceRole::primary);
    EXPECT_EQ(instance_owner(ending), g_dbus_connection_get_unique_name(next));

    // Taking it back fails quietly while the next one holds it, and works once it is gone.
    reclaim_single_instance_name(ending);
    EXPECT_EQ(instance_owner(ending), g_dbus_connection_get_unique_name(next));
    g_dbus_connection_close_sync(next, nullptr, nullptr);
    for (int i = 0; i < 200 && !instance_owner(ending).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reclaim_single_instance_name(ending);
    EXPECT_EQ(instance_owner(ending), g_dbus_connection_get_unique_name(ending));

    g_dbus_connection_close_sync(ending, nullptr, nullptr);
    g_object_unref(next);
    g_object_unref(ending);
}

}  // namespace
}  // namespace quorvin
