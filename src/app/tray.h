// The tray icon: a StatusNotifierItem on the session bus with a dbusmenu menu. Hosts call
// Activate on a left click (released); the menu holds "show", "hide" and "quit". Without a
// StatusNotifierWatcher the item waits and registers when one appears.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/config.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GObject GObject;

namespace varnholm::app {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

class Tray {
 public:
  using MenuHandler = std::function<void(const std::string& id)>;
  using ActivateHandler = std::function<void()>;

  Tray(std::string id, std::string tooltip, const config::IconRgba& icon,
       std::vector<TrayMenuItem> menu, MenuHandler on_menu, ActivateHandler on_activate);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Exports the item and the menu and starts watching for a StatusNotifierWatcher. An error
  // text when there is no session bus or the objects cannot be exported.
  bool start(std::string& error);
  void stop();
  // Whether a watcher has accepted the item (a host can show it).
  bool registered() const { return registered_; }

  struct Callbacks;

 private:
  void maybe_register();

  std::string id_, tooltip_;
  std::vector<unsigned char> argb_;
  std::vector<TrayMenuItem> menu_;
  MenuHandler on_menu_;
  ActivateHandler on_activate_;

  GDBusConnection* conn_ = nullptr;
  GObject* menu_root_ = nullptr;
  GObject* menu_server_ = nullptr;
  GObject* cancel_ = nullptr;
  std::string bus_name_;
  unsigned item_reg_ = 0, own_id_ = 0, watch_id_ = 0;
  bool name_owned_ = false, watcher_present_ = false, registered_ = false;
  bool absence_logged_ = false;
};

}  // namespace varnholm::app
