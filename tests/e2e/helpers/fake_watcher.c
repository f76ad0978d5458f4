/* A minimal org.kde.StatusNotifierWatcher for tests: owns the well-known name, accepts item
 * registrations and prints one line per registration ("REGISTER <sender> <service>"). */
#include <gio/gio.h>
#include <stdio.h>

/* Serves a tray item watcher on the session bus from a single GLib main loop, so its callbacks run
   one at a time and share the items array without a lock. Each registration goes through on_call,
   which stores an entry, replies, then emits a signal; on_get later reads the same array back as a
   property. Entries are never removed, even when their sender leaves the bus. */
static const char xml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s' name='service'/></signal>"
    "</interface></node>";

static GPtrArray* items;

static void on_call(GDBusConnection* conn, const gchar* sender, const gchar* path,
                    const gchar* iface, const gchar* method, GVariant* params,
                    GDBusMethodInvocation* inv, gpointer data) {
  (void)path;
  (void)iface;
  (void)data;
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = NULL;
    g_variant_get(params, "(&s)", &service);
    /* A service starting with a slash is an object path, not a bus name, so the sender's name
       stands in: "/foo" sent by ":1.7" gives ":1.7/StatusNotifierItem". */
    gchar* entry = g_strdup_printf("%s/StatusNotifierItem", service[0] == '/' ? sender : service);
    /* The array takes ownership of entry and frees nothing while running, so the signal below can
       still use it. */
    g_ptr_array_add(items, entry);
    g_dbus_method_invocation_return_value(inv, NULL);
    g_dbus_connection_emit_signal(conn, NULL, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", entry), NULL);
    printf("REGISTER %s %s\n", sender, service);
    fflush(stdout);
    return;
  }
  g_dbus_method_invocation_return_value(inv, NULL);
}

static GVariant* on_get(GDBusConnection* c, const gchar* s, const gchar* p, const gchar* i,
                        const gchar* name, GError** e, gpointer d) {
  (void)c;
  (void)s;
  (void)p;
  (void)i;
  (void)e;
  (void)d;
  if (g_strcmp0(name, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    /* With no items the loop adds nothing and the reply is a valid empty string array. */
    for (guint k = 0; k < items->len; k++)
      g_variant_builder_add(&b, "s", g_ptr_array_index(items, k));
    return g_variant_builder_end(&b);
  }
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

/* GLib calls this before requesting the name, so the object already answers when clients see the
   name appear. Here data is the interface description passed by main. */
static void on_bus(GDBusConnection* conn, const gchar* name, gpointer data) {
  (void)name;
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  g_dbus_connection_register_object(conn, "/StatusNotifierWatcher", data, &vtable, NULL, NULL,
                                    NULL);
}

static void on_name(GDBusConnection* conn, const gchar* name, gpointer data) {
  (void)conn;
  (void)data;
  printf("OWNED %s\n", name);
  /* Output to a pipe is block buffered, so without the flush a waiting reader would not see the
     line. */
  fflush(stdout);
}

/* Also runs when the name is already taken or the bus cannot be reached, so either ends the
   process with status 1. */
static void on_lost(GDBusConnection* conn, const gchar* name, gpointer data) {
  (void)conn;
  (void)data;
  fprintf(stderr, "lost %s\n", name);
  exit(1);
}

int main(void) {
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_lost, node->interfaces[0], NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
