#include "clipboard/gtk/clipboard_gtk.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <climits>
#include <map>

namespace varnholm::clipboard {

namespace {

constexpr guint kInfoText = 1;
constexpr guint kInfoHint = 2;
// Clipboard managers that honour this target do not record the content.
constexpr const char* kHintTarget = "x-kde-passwordManagerHint";

struct Shared;

// What the clipboard serves while this process owns the selection. The owner has to keep the
// text to answer requests; GTK calls on_clear when the ownership ends (another program copied,
// we wrote again, or the clipboard was cleared), and the text is wiped there.
struct Payload {
  platform::SecretString text;
  std::shared_ptr<Shared> shared;
};

struct Shared {
  Payload* current = nullptr;
};

void on_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  auto* payload = static_cast<Payload*>(user);
  if (info == kInfoHint) {
    static const guchar kSecret[] = "secret";
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, kSecret,
                           sizeof kSecret - 1);
  } else {
    gtk_selection_data_set_text(data, payload->text.data(),
                                static_cast<gint>(payload->text.size()));
  }
}

void on_clear(GtkClipboard*, gpointer user) {
  auto* payload = static_cast<Payload*>(user);
  if (payload->shared->current == payload) payload->shared->current = nullptr;
  delete payload;
}

struct ReadContext {
  std::function<void(std::optional<platform::SecretString>)> done;
};

void on_text(GtkClipboard*, const gchar* text, gpointer user) {
  std::unique_ptr<ReadContext> context(static_cast<ReadContext*>(user));
  if (text == nullptr) {
    context->done(std::nullopt);
  } else {
    context->done(platform::SecretString(std::string_view(text)));
  }
}

}  // namespace

struct GtkBackend::Impl {
  struct Timer {
    std::function<void()> fn;
    Impl* impl = nullptr;
    guint id = 0;
  };

  GdkDisplay* display = nullptr;
  GtkClipboard* clipboard = nullptr;
  // A realized invisible widget: the X server time is read through its window. It needs the
  // property-change mask, or the server-time round trip never returns.
  GtkWidget* time_widget = nullptr;
  guint32 last_read_time = GDK_CURRENT_TIME;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::map<guint, Timer*> timers;

  guint32 server_time() const {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display) && time_widget != nullptr) {
      GdkWindow* window = gtk_widget_get_window(time_widget);
      if (window != nullptr) return gdk_x11_get_server_time(window);
    }
#endif
    return GDK_CURRENT_TIME;
  }

  static gboolean fire(gpointer user) {
    auto* timer = static_cast<Timer*>(user);
    timer->impl->timers.erase(timer->id);
    auto fn = std::move(timer->fn);
    if (fn) fn();
    return G_SOURCE_REMOVE;
  }
  static void destroy(gpointer user) { delete static_cast<Timer*>(user); }
};

GtkBackend::GtkBackend() : impl_(std::make_unique<Impl>()) {
  impl_->display = gdk_display_get_default();
  impl_->clipboard = gtk_clipboard_get_for_display(impl_->display, GDK_SELECTION_CLIPBOARD);
  impl_->time_widget = gtk_invisible_new();
  g_object_ref_sink(impl_->time_widget);
  gtk_widget_add_events(impl_->time_widget, GDK_PROPERTY_CHANGE_MASK);
  gtk_widget_realize(impl_->time_widget);
}

GtkBackend::~GtkBackend() {
  for (auto& [id, timer] : std::exchange(impl_->timers, {})) g_source_remove(id);
  gtk_widget_destroy(impl_->time_widget);
  g_object_unref(impl_->time_widget);
  // A payload still owned by the clipboard keeps its shared record alive; GTK frees it later.
}

tl::expected<void, std::string> GtkBackend::write_text(std::string_view text, bool secret) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return tl::unexpected(std::string("clipboard write failed: text too long"));
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kInfoText);
  if (secret) gtk_target_list_add(list, gdk_atom_intern_static_string(kHintTarget), 0, kInfoHint);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);

  auto* payload = new Payload{platform::SecretString(text), impl_->shared};
  const gboolean ok = gtk_clipboard_set_with_data(
      impl_->clipboard, targets, static_cast<guint>(count), on_get, on_clear, payload);
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  if (!ok) {
    // GTK does not take the callbacks on failure.
    delete payload;
    return tl::unexpected(std::string("clipboard write failed"));
  }
  impl_->shared->current = payload;
  // Only ordinary copies may outlive the process through a clipboard manager; a secret is never
  // handed over at exit.
  if (!secret) gtk_clipboard_set_can_store(impl_->clipboard, nullptr, 0);
  return {};
}

void GtkBackend::read_text(std::function<void(std::optional<platform::SecretString>)> done) {
  // Taken before the read: a clear decided on this read is ignored by the X server when anyone
  // took the selection after this moment.
  impl_->last_read_time = impl_->server_time();
  gtk_clipboard_request_text(impl_->clipboard, on_text, new ReadContext{std::move(done)});
}

bool GtkBackend::clear() {
  // Sets the owner to none whoever owns it (gtk_clipboard_clear would depend on GTK's private
  // ownership flag and the current event time). Answers whether the clipboard is now empty.
  return gtk_selection_owner_set_for_display(impl_->display, nullptr, GDK_SELECTION_CLIPBOARD,
                                             impl_->last_read_time) != FALSE;
}

Backend::TimerId GtkBackend::schedule(std::uint64_t seconds, std::function<void()> fn) {
  auto* timer = new Impl::Timer{std::move(fn), impl_.get(), 0};
  guint id = 0;
  constexpr std::uint64_t kMaxMillisSecs = G_MAXUINT / 1000;
  if (seconds <= kMaxMillisSecs) {
    id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000), &Impl::fire,
                            timer, &Impl::destroy);
  } else {
    // Beyond 49 days the whole-second timer (up to about 136 years) is precise enough.
    const guint capped = seconds > G_MAXUINT ? G_MAXUINT : static_cast<guint>(seconds);
    id = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, capped, &Impl::fire, timer, &Impl::destroy);
  }
  timer->id = id;
  impl_->timers[id] = timer;
  return id;
}

void GtkBackend::cancel(TimerId id) {
  auto it = impl_->timers.find(static_cast<guint>(id));
  if (it == impl_->timers.end()) return;
  impl_->timers.erase(it);
  g_source_remove(static_cast<guint>(id));
}

}  // namespace varnholm::clipboard
