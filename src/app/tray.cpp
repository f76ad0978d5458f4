/*
 * Publishes a status icon and its menu over D-Bus and passes clicks to the handlers given at
 * construction. start() exports the item object, builds the menu, then asks for a bus name and
 * watches for the tray host's registry. The answers arrive later as main loop callbacks that set
 * two flags, and maybe_register() sends the registration once both hold. The callbacks get a raw
 * Tray pointer, so stop() has to detach them before the object goes away, and the destructor calls
 * it.
 */
#include "app/tray.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include "app/app_core.h"
#include "log/log.h"

namespace varnholm::app {

namespace {

// Registration sends only the bus name, so the host looks for the item at this conventional path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Each menu item carries its action id under this key; start() stores it and item_activated reads
// it back.
constexpr const char* kActionKey = "varnholm-action";

// GDBus checks incoming calls against this description before the callbacks run, so the types here
// must match what get_property returns and the names must match those it compares.
constexpr const char kItemXml[] = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/><signal name="NewMenu"/><signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process. Null when the XML does not parse;
// otherwise index 0 is the one interface it declares.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// An empty array has no child to take its type from, so the element type is given explicitly. The
// result is a floating reference that its receiver takes over.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

struct Tray::Callbacks {
  // Answers each property read from the current members. GDBus takes over the returned value; a
  // null return must come with error set.
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* name, GError** error, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    const std::string_view prop(name);
    if (prop == "Category") return g_variant_new_string("ApplicationStatus");
    if (prop == "Id") return g_variant_new_string(self->id_.c_str());
    if (prop == "Title") return g_variant_new_string(self->tooltip_.c_str());
    if (prop == "Status") return g_variant_new_string("Active");
    if (prop == "WindowId") return g_variant_new_int32(0);
    // The icon has no theme name, so these stay empty and the host draws IconPixmap instead.
    if (prop == "IconThemePath" || prop == "IconName" || prop == "OverlayIconName" ||
        prop == "AttentionIconName" || prop == "AttentionMovieName")
      return g_variant_new_string("");
    if (prop == "IconPixmap") {
      // A list with a single image: width, height, then the pixel bytes. "@ay" inserts the
      // ready-made byte array as it is, and that array is a copy of argb_.
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
      g_variant_builder_add(&b, "(ii@ay)", config::kIconSize, config::kIconSize,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, self->argb_.data(),
                                                      self->argb_.size(), 1));
      return g_variant_builder_end(&b);
    }
    if (prop == "OverlayIconPixmap" || prop == "AttentionIconPixmap") return no_pixmaps();
    // The four parts are icon name, icon images, title and body. Only the title is filled, with
    // the same text that Title returns.
    if (prop == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->tooltip_.c_str(), "");
    // false: hosts send Activate on a left click instead of opening the menu.
    if (prop == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (prop == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                          gpointer data) {
    auto* self = static_cast<Tray*>(data);
    const std::string_view name(method);
    if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu" ||
        name == "Scroll" || name == "ProvideXdgActivationToken") {
      // Answer first: an error or a late reply makes some hosts open the menu instead.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // Only Activate has an effect; the other four methods are acknowledged and ignored.
      if (name == "Activate" && self->on_activate_) self->on_activate_();
      return;
    }
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method %s", method);
  }

  // The id belongs to the menu item. The handler takes a std::string, so it receives a temporary
  // copy and not the item's own memory.
  static void item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kActionKey));
    if (id && self->on_menu_) self->on_menu_(id);
  }

  // Name and watcher can turn up in either order. Both callbacks try to register, and the one that
  // comes second gets past the check in maybe_register().
  static void name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    self->name_owned_ = true;
    self->maybe_register();
  }
  // Also runs when the name could not be obtained in the first place, not just when it is taken
  // away later.
  static void name_lost(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    self->name_owned_ = false;
    self->registered_ = false;
  }
  // Runs again each time the watcher comes back, so an item is registered anew with a restarted
  // host.
  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    self->watcher_present_ = true;
    self->maybe_register();
  }
  // Also runs shortly after start() when nobody owns the watcher name. The warning is logged once
  // per Tray, however often the watcher goes away.
  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    self->watcher_present_ = false;
    self->registered_ = false;
    if (!self->absence_logged_) {
      self->absence_logged_ = true;
      log::warn(kLogTarget,
                "no tray host (StatusNotifierWatcher) on the session bus; the tray icon will "
                "appear when one starts");
    }
  }
  // After stop() the cancelled call still completes here, possibly when the Tray is already gone.
  // So data must not be dereferenced before the error check has returned.
  static void registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error) {
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        log::warn(kLogTarget, "tray icon registration failed", {{"error", error->message}});
      g_error_free(error);
      return;
    }
    g_variant_unref(reply);
    auto* self = static_cast<Tray*>(data);
    self->registered_ = true;
    log::info(kLogTarget, "tray icon registered", {{"item", self->bus_name_}});
  }
};

Tray::Tray(std::string id, std::string tooltip, const config::IconRgba& icon,
           std::vector<TrayMenuItem> menu, MenuHandler on_menu, ActivateHandler on_activate)
    : id_(std::move(id)),
      tooltip_(std::move(tooltip)),
      menu_(std::move(menu)),
      on_menu_(std::move(on_menu)),
      on_activate_(std::move(on_activate)) {
  // The item protocol wants ARGB32 in network byte order with straight alpha.
  argb_.reserve(icon.size());
  // Moves alpha to the front of each pixel: the RGBA bytes 10 20 30 FF become FF 10 20 30. The i +
  // 3 bound drops an incomplete last pixel, so 6 input bytes give one pixel.
  for (std::size_t i = 0; i + 3 < icon.size(); i += 4) {
    argb_.push_back(icon[i + 3]);
    argb_.push_back(icon[i]);
    argb_.push_back(icon[i + 1]);
    argb_.push_back(icon[i + 2]);
  }
}

Tray::~Tray() { stop(); }

// Call this on a stopped tray, since it assigns conn_ and the ids without releasing earlier ones.
// True means exported and waiting; registered() turns true later, from the main loop.
bool Tray::start(std::string& error) {
  GError* err = nullptr;
  // Blocks until the bus answers. The connection is shared within the process, and this call adds
  // a reference that stop() gives back.
  conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!conn_) {
    error = err ? err->message : "no session bus";
    g_clear_error(&err);
    return false;
  }
  // The null entry is the property setter; the interface declares its properties read-only.
  static const GDBusInterfaceVTable vtable = {
      &Callbacks::method_call, &Callbacks::get_property, nullptr, {nullptr}};
  item_reg_ = g_dbus_connection_register_object(conn_, kItemPath, item_interface(), &vtable, this,
                                                nullptr, &err);
  // An id of 0 means failure. Clearing conn_ here makes a later stop() return at once.
  if (!item_reg_) {
    error = err ? err->message : "cannot export the tray item";
    g_clear_error(&err);
    g_clear_object(&conn_);
    return false;
  }

  // Entry ids start at 1 because the menu protocol reserves 0 for the root: menu_[0] gets 1,
  // menu_[1] gets 2.
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new_with_id(static_cast<gint>(i + 1));
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_[i].text.c_str());
    // The item owns this copy and frees it with g_free, so the id lives exactly as long as the
    // item.
    g_object_set_data_full(G_OBJECT(item), kActionKey, g_strdup(menu_[i].id.c_str()), g_free);
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(&Callbacks::item_activated), this);
    dbusmenu_menuitem_child_append(root, item);
    // The root holds its own reference to the child, so the one from creation is dropped.
    g_object_unref(item);
  }
  // The path must equal the one the Menu property returns, or hosts would look for the menu in the
  // wrong place.
  DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(server, root);
  menu_root_ = G_OBJECT(root);
  menu_server_ = G_OBJECT(server);

  // Created before the requests below, because their callbacks lead to maybe_register(), which
  // hands it to the call.
  cancel_ = G_OBJECT(g_cancellable_new());
  // The process id keeps names of parallel processes apart: process 4321 asks for
  // org.kde.StatusNotifierItem-4321-1.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  // Requested after the item is exported, so whoever sees the name finds the object behind it.
  // Without queueing, a taken name leads to name_lost and not to an open-ended wait.
  own_id_ =
      g_bus_own_name_on_connection(conn_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                   &Callbacks::name_acquired, &Callbacks::name_lost, this, nullptr);
  watch_id_ = g_bus_watch_name_on_connection(conn_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &Callbacks::watcher_appeared,
                                             &Callbacks::watcher_vanished, this, nullptr);
  return true;
}

// Does nothing until the name is owned and a watcher is present. The call is asynchronous and
// never launches a watcher; Callbacks::registered handles the outcome.
void Tray::maybe_register() {
  if (!name_owned_ || !watcher_present_ || !conn_) return;
  g_dbus_connection_call(conn_, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, G_CANCELLABLE(cancel_),
                         &Callbacks::registered, this);
}

// Can be called repeatedly: conn_ is null before start() and after the first stop(). The pending
// registration is cancelled first, then the callbacks holding this object's address are removed.
void Tray::stop() {
  if (!conn_) return;
  if (cancel_) {
    g_cancellable_cancel(G_CANCELLABLE(cancel_));
    g_clear_object(&cancel_);
  }
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (own_id_) g_bus_unown_name(own_id_);
  if (item_reg_) g_dbus_connection_unregister_object(conn_, item_reg_);
  watch_id_ = own_id_ = item_reg_ = 0;
  g_clear_object(&menu_server_);
  g_clear_object(&menu_root_);
  // Sends messages still queued on the connection before this reference to it is dropped.
  g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
  g_clear_object(&conn_);
  registered_ = false;
}

}  // namespace varnholm::app
