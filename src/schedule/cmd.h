// The three background-task commands: a systemd user timer and service named
// "varnholm-autostake" that start this executable with "--runner".
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "records/records.h"

namespace varnholm::schedule {

// Writes both units (and the runner's record), reloads the user manager and enables and starts
// the timer (restarting it when it replaced an earlier one). On any failure the earlier files are
// put back byte for byte, or the new ones removed, the manager reloaded, and a replaced timer left
// enabled or disabled, running or stopped, as it was before the call.
tl::expected<bridge::Null, std::string> cmd_schedule_set_autostake(
    const bridge::SetAutoStakeArgs& args);

// Never an error: "no-user-manager" when systemctl finds no user bus to talk to (this session has
// no systemd user manager), "unknown" when the manager cannot be asked for another reason.
bridge::AutoStakeStatus cmd_schedule_status();

// Disables and stops the timer, removes both units and reloads; success when none existed.
tl::expected<bridge::Null, std::string> cmd_schedule_clear_autostake();

}  // namespace varnholm::schedule
