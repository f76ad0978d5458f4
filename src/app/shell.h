// The desktop shell: the main window with its web view serving the embedded page, the page
// bridge, the plug-in roles the page may call, events to the page, the tray and the handling
// of second starts. Everything here runs on the GTK main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/single_instance.h"

namespace varnholm::app {

struct ShellOptions {
  std::vector<std::string> args;  // this process's argument list, program path first
  std::string executable;         // resolved at start (an update may replace the file)
  bool automation = false;        // WebDriver may drive the view
};

class Shell {
 public:
  Shell(config::AppConfig config, ShellOptions options, platform::InstanceLock instance);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the window (hidden as configured), runs the set-up hook, starts loading the page.
  // An error text when set-up fails.
  bool build(std::string& error);
  // Runs the main loop; returns the exit code once the application quits.
  int run_loop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnholm::app
