#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvin {

enum class InstanceRole {
    primary,     // this process owns the name and serves the hand-off
    handed_off,  // another instance runs; this launch's arguments were passed to it
    standalone,  // no session bus (or another failure): runs alone, without the service
};

using HandOff = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// Claims "{identifier}.SingleInstance" on the session bus `bus`. As primary, serves
// ExecuteCallback(as args, s cwd) on "/…/SingleInstance" (interface org.SingleInstance.DBus) for
// the rest of the process, calling `on_hand_off` in the thread-default main context of the
// caller. When the name is taken, calls the owner over a new connection with `args` and the
// working directory (outcome not checked) and answers handed_off.
InstanceRole claim_single_instance(GDBusConnection* bus, const std::vector<std::string>& args,
                                   HandOff on_hand_off);

// The same on the session bus of this process.
InstanceRole claim_single_instance(const std::vector<std::string>& args, HandOff on_hand_off);

// Gives the name up while the service stays registered, so that a process started next becomes
// the running instance instead of handing over to this one; and takes it back. Failures are
// logged.
void release_single_instance_name(GDBusConnection* bus);
void reclaim_single_instance_name(GDBusConnection* bus);
void release_single_instance_name();
void reclaim_single_instance_name();

}  // namespace quorvin
