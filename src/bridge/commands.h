// The command bodies that live with the bridge itself (the shell's own commands).
#pragma once

#include <tl/expected.hpp>

#include "bridge/dispatch.h"
#include "records/records.h"

namespace varnholm::bridge {

// Redacts the page's message and logs it under "frontend": WARN for "warn", ERROR for "error",
// INFO for anything else (case matters). Never fails.
Null debug_log(const DebugLogArgs& args);

// True when an argument of this process equals "--runner".
bool app_launch_is_runner(const AppHandle& app);

// Writes the text to the clipboard and clears it after ttl_secs (30 when absent) unless something
// newer replaced it. Fails with the clipboard's error text, or when the app has no clipboard.
tl::expected<Null, std::string> clipboard_write_with_autoclear(AutoclearArgs&& args,
                                                               AppHandle& app);

}  // namespace varnholm::bridge
