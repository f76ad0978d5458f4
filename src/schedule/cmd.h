// The three background-task commands: a systemd user timer and service named
// "varnholm-autostake" that start this executable with "--runner".
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "records/records.h"

namespace varnholm::schedule {

// Writes both units (and the runner's record), reloads the user manager and enables and starts
// the timer (restarting it when it replaced an earlier one). On any failure the earlier files are
// put back byte for byte, or the new ones removed, and the manager reloaded.
tl::expected<bridge::Null, std::string> cmd_schedule_set_autostake(
    const bridge::SetAutoStakeArgs& args);

// Never an error: "unknown" when the manager cannot be asked.
bridge::AutoStakeStatus cmd_schedule_status();

// Disables and stops the timer, removes both units and reloads; success when none existed.
tl::expected<bridge::Null, std::string> cmd_schedule_clear_autostake();

}  // namespace varnholm::schedule
