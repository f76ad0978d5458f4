/*
 * Runs the wallet's window: a WebKit view whose page is served from bundled assets under a private
 * scheme and reaches native code through one message channel. build connects everything in order
 * and loads the page last; run_loop then turns until quit or relaunch stops it. A page request
 * goes through on_script_message to the bridge dispatcher or to handle_plugin, and its answer
 * returns through a PendingReply that later callbacks can share. Update work runs on its own
 * threads and posts results back to the main loop. A background run takes the same path, but
 * without a tray and with a deadline.
 */
#include "app/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "app/app_core.h"
#include "app/tray.h"
#include "bridge/dispatch.h"
#include "clipboard/clipboard.h"
#include "clipboard/gtk/clipboard_gtk.h"
#include "log/log.h"
#include "platform/autostart.h"
#include "platform/paths.h"
#include "platform/secret.h"
#include "schedule/gate.h"
#include "update/update.h"

namespace varnholm::app {

namespace {

// Has to match the scheme inside kAppOrigin and kEntryUri: build registers this name and then
// loads kEntryUri, so changing one alone leaves the entry page with no handler to serve it.
constexpr const char* kScheme = "varnholm";
// The signal detail in build, "script-message-with-reply-received::varnholm", spells this name out
// again. The two must agree, or messages arrive on a channel that on_script_message is not
// connected to.
constexpr const char* kChannel = "varnholm";
// How long a background run waits for the page's storage before ending.
constexpr guint kRunnerStorageFlushMs = 1500;

// A background run's own deadline, counted from its window's set-up (schedule/gate.h says how it
// sits between the page's limits and the service's time-out).
guint runner_deadline_ms() {
#ifdef VARNHOLM_TEST_BUILD
  if (const char* ms = std::getenv("VARNHOLM_TEST_RUNNER_DEADLINE_MS"); ms && *ms)
    return static_cast<guint>(std::strtoul(ms, nullptr, 10));
#endif
  return static_cast<guint>(
      std::chrono::duration_cast<std::chrono::milliseconds>(schedule::kRunnerDeadline).count());
}
// Body of an async function whose two arguments, event and payload, are supplied by emit. The
// payload travels as JSON text and is parsed in the page, so event data is not pasted into script
// source. In a page without the bridge object the call answers 0 and the event is lost.
constexpr const char* kDeliverBody =
    "const bridge = window.__varnholm;"
    "return bridge ? bridge._deliver(event, JSON.parse(payload)) : 0;";

using Json = nlohmann::json;

// One page request waiting for its answer. Holds the reply and the context its value is built
// in; an answer is sent at most once, and a request dropped unanswered answers an error.
class PendingReply {
 public:
  // Takes its own references because the reply can outlive the signal handler: a dialog, a
  // clipboard read or an update thread answers long after on_script_message has returned. The
  // destructor gives both back.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~PendingReply() {
    // Runs when the last shared owner goes away, for example a dialog destroyed without a
    // response; otherwise the page's promise would stay pending. It must come before the two
    // releases below, because fail still uses the reply and the context.
    if (!answered_) fail("the request was dropped");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(ctx_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // `value_text` is compact JSON; the envelope text is wiped after use.
  void ok_text(std::string_view value_text) {
    std::string envelope = ok_envelope(value_text);
    send(envelope);
    platform::wipe_string(envelope);
  }
  void ok(const Json& value = nullptr) {
    // Plug-in answers can carry what the user copied (clipboard reads).
    std::string text = bridge::dump_wiping(value);
    ok_text(text);
    platform::wipe_string(text);
  }
  void fail(std::string_view error) {
    // Error texts can contain bytes that are not valid UTF-8, and the default dump throws on
    // those. Since the destructor also ends up here, a throw could end the process; the replace
    // handler puts in a substitute character instead.
    Json envelope = {{"ok", false}, {"error", std::string(error)}};
    send(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  bool answered() const { return answered_; }

 private:
  void send(const std::string& envelope) {
    // The first answer wins and later ones are ignored, so a callback may call ok or fail without
    // asking whether an earlier path already answered.
    if (answered_) return;
    answered_ = true;
    JSCValue* value = jsc_value_new_from_json(ctx_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  bool answered_ = false;
};

using ReplyPtr = std::shared_ptr<PendingReply>;

// Lets the bridge dispatcher answer through a PendingReply. It borrows the reply instead of
// sharing it, so it is valid no longer than the `pending` pointer in on_script_message that keeps
// the reply alive.
class ReplyResponder final : public bridge::Responder {
 public:
  explicit ReplyResponder(PendingReply& reply) : reply_(reply) {}
  void success(Json value) override {
    // The value was passed by value, so this object is a copy of its own that has to be wiped too,
    // once ok has turned it into text and sent it.
    reply_.ok(value);
    bridge::wipe_json(value);
  }
  void success_text(const std::string& text) override { reply_.ok_text(text); }
  void failure(std::string text) override { reply_.fail(text); }

 private:
  PendingReply& reply_;
};

// Runs `fn` on the main loop (from any thread).
void on_main_loop(std::function<void()> fn) {
  // GLib carries a single pointer, so the function is boxed on the heap. The destroy notify
  // deletes the box when the source is removed, whether or not the function ran, so the callback
  // itself must not delete it.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Reads page input that nobody has checked yet. A message that is not an object, a missing key and
// a value of another type all give the fallback; calling get<std::string> on a number, say, would
// throw instead. An empty string in the message is returned as it is, not replaced.
std::string json_string_or(const Json& object, const char* key, std::string fallback = {}) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

}  // namespace

// The state behind Shell. GTK and GLib callbacks are static members that get this object's address
// as their data, so it must not move while sources and signals are connected; Shell holds it
// through a unique_ptr for that reason.
struct Shell::Impl {
  Impl(config::AppConfig c, ShellOptions o, platform::InstanceLock i)
      : config(std::move(c)), options(std::move(o)), instance(std::move(i)) {}

  config::AppConfig config;
  ShellOptions options;
  platform::InstanceLock instance;

  GtkWidget* window = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  // The last state the window system reported through on_window_state. A request to minimize or
  // maximize shows up here only once the window manager has carried it out, not when the command
  // is answered.
  bool minimized = false, maximized = false;
  // Set by whichever of quit and relaunch comes first and not cleared again. Later calls return at
  // once, so the clipboard clears are not started twice and the first exit code stands.
  bool quitting = false;
  bool first_request_seen = false;
  int exit_code = 0;
  guint instance_watch = 0;
  // Started with "--runner": headless, no tray item, no login entry, ends itself.
  bool runner_mode = false;
  bool runner_stop_sent = false;
  // GLib source id, 0 when there is none. The deadline callback sets it to 0 before it ends
  // itself, so that the destructor does not try to remove a source that is already gone.
  guint runner_deadline = 0;

  // A second start's connection while its message arrives: read whenever its socket is
  // readable, dropped when the one-second deadline passes, so no peer can hold the main loop.
  struct PendingPeer {
    // The static callbacks receive the peer alone, so this is their way back to the shell.
    Impl* self;
    std::unique_ptr<platform::PeerReader> reader;
    // Source ids, 0 when none is attached. A source that is about to end by its return value has
    // its id set to 0 first; otherwise drop_peer would remove the running source and GLib would
    // then end it a second time.
    guint io = 0, timer = 0;
  };
  static constexpr std::size_t kMaxPendingPeers = 8;
  // Held by pointer because the GLib sources keep raw PendingPeer addresses: these stay valid when
  // the vector grows or when another peer is erased.
  std::vector<std::unique_ptr<PendingPeer>> pending_peers;

  std::unique_ptr<Tray> tray;
  // clipboard is constructed from this backend. Members are destroyed in reverse order, so the
  // backend, declared first, outlives it; keep the two in this order.
  std::unique_ptr<clipboard::GtkBackend> clipboard_backend;
  std::unique_ptr<clipboard::Clipboard> clipboard;
  bridge::AppHandle handle;

  // The result of the latest successful check. An install takes its data from here and not from
  // the page's request, so the page can start only what check_for_update returned. A later check
  // that finds nothing empties it.
  std::optional<update::UpdateInfo> offered_update;
  // Covers both check and install: one of them at a time. It is set before the thread starts and
  // reset on the main loop when the result arrives.
  std::atomic<bool> update_busy{false};

  // --- window -----------------------------------------------------------------------------

  void show_main() {
    if (!window) return;
    gtk_widget_show(window);
    // Showing a window does not restore a minimized one, so it is also deiconified and then raised
    // to the front.
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
  }
  // Focus without showing: a window hidden to the tray stays hidden.
  void focus_main() {
    if (window && gtk_widget_get_visible(window)) gtk_window_present(GTK_WINDOW(window));
  }
  void hide_main() {
    if (window) gtk_widget_hide(window);
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);  // close goes to the tray
    // TRUE stops GTK's default handling of the close button, which would destroy the window and
    // the page inside it.
    return TRUE;
  }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
  }

  // --- quitting ---------------------------------------------------------------------------

  // Ends the application: pending clipboard clears run first, then the loop stops.
  void quit(int code) {
    if (quitting) return;
    quitting = true;
    exit_code = code;
    // Passed on as a continuation: run_pending_clears calls it when the clears are done, and they
    // may need the main loop until then. quit therefore returns while the loop is still running,
    // and `quitting` guards that interval.
    auto stop = [this] {
      if (!runner_mode) return gtk_main_quit();
      // The page's last local-storage writes (the fire times) reach the disk in the network
      // process a moment after the page made them; a run that ended at once would lose them.
      g_timeout_add(
          kRunnerStorageFlushMs,
          +[](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    };
    if (clipboard)
      clipboard::run_pending_clears(*clipboard, stop);
    else
      stop();
  }

  void relaunch() {
    if (quitting) return;
    quitting = true;
    auto go = [this] {
      // The old tray item is withdrawn before the new process starts and registers its own, so the
      // two do not stand side by side.
      if (tray) tray->stop();
      instance.release();  // the new process must become the running instance
      auto result = update::relaunch(options.executable, options.args);
      // Coming back from relaunch at all is treated as failure, whatever the result says. The tray
      // and the instance lock are already given up, so this process cannot carry on and ends with
      // code 1.
      log::error(kLogTarget, "relaunch failed", {{"error", result ? "" : result.error()}});
      exit_code = 1;
      gtk_main_quit();
    };
    if (clipboard)
      clipboard::run_pending_clears(*clipboard, go);
    else
      go();
  }

  // --- events to the page -----------------------------------------------------------------

  void emit(const std::string& event, const nlohmann::ordered_json& payload) {
    if (!view) return;
    const char* uri = webkit_web_view_get_uri(view);
    // Events are dropped, not queued, when the view has no address yet or shows something other
    // than the app's page. An event sent before the first load therefore does not arrive later.
    if (!uri || !is_app_origin_uri(uri)) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "event", "s", event.c_str());
    // The "s" format copies its string into the variant, so the temporary text from dump may end
    // with this statement although the script call runs later.
    g_variant_dict_insert(&args, "payload", "s", payload.dump().c_str());
    webkit_web_view_call_async_javascript_function(view, kDeliverBody, -1,
                                                   g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }

  // --- second start -----------------------------------------------------------------------

  void handle_second_instance(const platform::SecondStart& start) {
    const SecondStartPlan plan = plan_second_start(start, tray && tray->registered());
    // Three outcomes follow. A normal start during a background run asks the page to stop; a
    // "--runner" start is passed on as an event and leaves the window alone; a normal start to the
    // running app brings the window forward and hands its arguments to the page.
    if (runner_mode && !plan.runner) {
      // Answered "busy": the page starts no new fire and ends the run as soon as the fire in
      // flight is marked; that start waits for it and takes over. It knocks again while it
      // waits: said once is enough.
      if (runner_stop_sent) return;
      runner_stop_sent = true;
      log::info(kLogTarget, "normal start during a background auto-stake run — ending the run",
                {{"args", start.args}});
      emit("runner-stop", nullptr);
      return;
    }
    if (plan.runner) {
      log::info(kLogTarget, plan.log_message, {{"args", start.args}});
      if (window) emit(plan.event, nullptr);
      return;
    }
    log::info(kLogTarget, plan.log_message, {{"args", start.args}, {"cwd", start.cwd}});
    if (!window) return;
    // With a registered tray item, a window hidden to the tray stays hidden here and the page just
    // receives the event. A window that is minimized still counts as visible and is restored by
    // the next line.
    focus_main();
    gtk_window_deiconify(GTK_WINDOW(window));
    // Without a tray item a hidden window could never come back otherwise.
    if (plan.show_window) show_main();
    emit(plan.event, plan.payload);
  }

  static void log_accept_error(const platform::AcceptError& err) {
    if (err.kind == platform::AcceptError::Kind::PeerRefused)
      log::warn(kLogTarget, "single-instance peer refused: another user",
                {{"peer_uid", static_cast<std::int64_t>(err.peer_uid)}});
    else
      log::warn(kLogTarget, "single-instance message ignored", {{"error", err.message}});
  }

  // Removes the peer's sources before freeing it, since either of them would otherwise fire later
  // with a dangling pointer. The pointer passed in is invalid after this call.
  void drop_peer(PendingPeer* peer) {
    if (peer->io) g_source_remove(peer->io);
    if (peer->timer) g_source_remove(peer->timer);
    std::erase_if(pending_peers, [&](const auto& p) { return p.get() == peer; });
  }

  // Reads what the peer sent; finishes it, or gives it up, when its message is complete or
  // its time is over. Answers whether the peer is still pending.
  bool feed_peer(PendingPeer* peer) {
    const auto status = peer->reader->read_available();
    if (status == platform::PeerReader::Status::Pending) return true;
    if (status == platform::PeerReader::Status::Complete) {
      // The predicate picks the starts that are told "busy": a normal start while this is a
      // background run. handle_second_instance tests the same condition on the same arguments, so
      // the answer given to the peer and the action taken here agree.
      auto start = peer->reader->finish([this](const platform::SecondStart& s) {
        return runner_mode && !has_runner_flag(s.args);
      });
      peer->io = 0;  // the caller's source ends with this answer
      drop_peer(peer);
      if (start)
        handle_second_instance(*start);
      else
        log_accept_error(start.error());
      return false;
    }
    // As in the branch above, the calling source ends through this function's false answer. On the
    // first read from on_instance_ready no source exists yet and the id is 0 already.
    peer->io = 0;
    drop_peer(peer);
    log_accept_error({platform::AcceptError::Kind::Malformed, 0, "incomplete message"});
    return false;
  }

  static gboolean on_peer_readable(gint, GIOCondition, gpointer data) {
    auto* peer = static_cast<PendingPeer*>(data);
    // feed_peer may have freed the peer, so nothing may be read from it after the call; its answer
    // alone decides whether GLib keeps the source.
    return peer->self->feed_peer(peer) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  static gboolean on_peer_deadline(gpointer data) {
    auto* peer = static_cast<PendingPeer*>(data);
    peer->timer = 0;  // this source ends now
    // Copied out first, because drop_peer frees the peer that holds this pointer.
    Impl* self = peer->self;
    self->drop_peer(peer);
    log_accept_error({platform::AcceptError::Kind::Malformed, 0, "incomplete message"});
    return G_SOURCE_REMOVE;
  }

  static gboolean on_instance_ready(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // One wake-up can stand for several connections, so peers are taken until none is left. A
    // refused peer is logged and skipped. An Io error ends the round, since trying again at once
    // could fail the same way and keep the main loop busy; the watch stays for the next wake-up.
    for (;;) {
      auto reader = self->instance.accept_peer();
      if (!reader) {
        const auto& err = reader.error();
        if (err.kind == platform::AcceptError::Kind::NothingPending) break;
        log_accept_error(err);
        if (err.kind == platform::AcceptError::Kind::Io) break;
        continue;
      }
      if (self->pending_peers.size() >= kMaxPendingPeers) {
        // Closing it refuses the peer; its own start then reports the failure.
        log_accept_error({platform::AcceptError::Kind::Malformed, 0, "too many pending peers"});
        continue;
      }
      auto peer = std::make_unique<PendingPeer>(PendingPeer{self, std::move(*reader)});
      PendingPeer* raw = peer.get();
      // Stored before the first read, because feed_peer can finish the peer at once and drop_peer
      // frees it by finding it in this list.
      self->pending_peers.push_back(std::move(peer));
      // The message may be there already; otherwise wait for it without blocking.
      if (!self->feed_peer(raw)) continue;
      // raw is still valid here: feed_peer answered true, so the peer was not dropped. A message
      // that was already complete went through without a source being created. From now on
      // whichever comes first, the rest of the message or the deadline, ends the peer and removes
      // the other source.
      raw->io = g_unix_fd_add(raw->reader->fd(), G_IO_IN, &Impl::on_peer_readable, raw);
      raw->timer = g_timeout_add(static_cast<guint>(raw->reader->remaining_ms()),
                                 &Impl::on_peer_deadline, raw);
    }
    return G_SOURCE_CONTINUE;
  }

  // --- tray -------------------------------------------------------------------------------

  void handle_tray_menu_event(const std::string& id) {
    // These ids are the ones setup_app gives its menu entries; an id without a branch here does
    // nothing.
    if (id == "show")
      show_main();
    else if (id == "hide")
      hide_main();
    else if (id == "quit")
      quit(0);
  }

  // --- set-up -----------------------------------------------------------------------------

  bool setup_app(std::string& error) {
    log::info(kLogTarget, "set-up complete");
    (void)error;
    // A background run shows nothing and leaves nothing behind in the session.
    if (runner_mode) return true;
    tray = std::make_unique<Tray>(
        "main", "Varnholm", config.icon,
        std::vector<TrayMenuItem>{
            {"show", "Show Varnholm"}, {"hide", "Hide to tray"}, {"quit", "Quit Varnholm"}},
        [this](const std::string& id) { handle_tray_menu_event(id); }, [this] { show_main(); });
    std::string tray_error;
    if (!tray->start(tray_error)) {
      // No session bus means no tray host either; the window still works.
      log::warn(kLogTarget, "tray icon unavailable", {{"error", tray_error}});
    }
    platform::AutostartEntry entry{
        config.identifier, config.product_name, options.executable, {"--autostart"}};
    auto enabled = platform::autostart_is_enabled(entry);
    // Only a clear "not enabled" writes the login entry. A look-up that failed changes nothing,
    // and a failed write is ignored, because the app runs just as well without the entry.
    if (enabled && !*enabled) (void)platform::autostart_enable(entry);
    return true;
  }

  // --- scheme -----------------------------------------------------------------------------

  static void finish(WebKitURISchemeRequest* request, int status, const char* reason,
                     std::string_view type, GBytes* bytes, const std::string* csp) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    const std::string type_text(type);
    webkit_uri_scheme_response_set_content_type(response, type_text.c_str());
    // Ownership passes to the response with set_http_headers below, which is why the headers are
    // not released here, unlike the stream and the response. `bytes` remains the caller's to
    // release.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type_text.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    GBytes* empty = g_bytes_new_static("", 0);
    // Another host under the same scheme and any method other than GET and HEAD get a plain 404
    // before an asset is looked up. A missing method counts as allowed.
    if (!uri || !is_app_origin_uri(uri) ||
        (method && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0)) {
      finish(request, 404, "Not Found", "text/plain", empty, nullptr);
      g_bytes_unref(empty);
      return;
    }
    g_bytes_unref(empty);
    auto served = config::serve(*self->config.assets, path ? path : "/");
    if (!served) {
      log::error(kLogTarget, "page asset cannot be served", {{"error", served.error()}});
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The body is not copied again: the GBytes points into this heap vector and deletes it when
    // its last reference goes. WebKit may still be reading the stream after this handler has
    // returned, so a local vector would not do.
    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
    finish(request, 200, "OK", served->content_type, bytes,
           served->is_html ? &self->config.csp : nullptr);
    g_bytes_unref(bytes);
  }

  // --- navigation policy ------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // The type tells which class the decision object has. Responses must be dealt with before the
    // cast to a navigation decision further down, which would be wrong for them.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(
          webkit_response_policy_decision_get_request(response_decision));
      // The page's own exports (the activity CSV) are saved, never shown.
      if (uri && is_app_blob_uri(uri) &&
          !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // FALSE leaves the decision to WebKit, which then loads the target. New-window requests are
    // not let through even for the app's own address, so the page does not get a second view.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_app_origin_uri(target) || is_app_blob_uri(target)))
      return FALSE;
    // Everything else, in any frame, stays out of the view (the message channel is visible to
    // every frame). A link the user clicked may still open in the system browser.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        webkit_navigation_action_is_user_gesture(action) && external_link_allowed(target))
      g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
    else
      log::warn(kLogTarget, "navigation refused",
                {{"scheme", std::string(target.substr(0, target.find(':')))}});
    // Also reached after a link was handed to the system browser: without it the same address
    // would be opened here as well.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Impl::on_decide_destination),
                     nullptr);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    // Only blobs made by the app's own page may be written to disk; a download from any other
    // address is cancelled before a file name is chosen.
    if (!uri || !is_app_blob_uri(uri)) {
      webkit_download_cancel(download);
      return TRUE;
    }
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path dir = special ? special : platform::home_dir() / "Downloads";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string name = safe_download_name(suggested ? suggested : "");
    std::filesystem::path target = dir / name;
    // If "activity.csv" exists, "activity (1).csv" is tried, then "activity (2).csv" and so on.
    // Each try starts from the original name, so the numbers do not pile up. After 999 tries the
    // last name is kept although it is taken, and the overwrite setting below makes WebKit refuse
    // to replace that file.
    for (int i = 1; std::filesystem::exists(target, ec) && i < 1000; ++i) {
      const auto stem = std::filesystem::path(name).stem().string();
      const auto ext = std::filesystem::path(name).extension().string();
      target = dir / (stem + " (" + std::to_string(i) + ")" + ext);
    }
    gchar* target_uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, FALSE);
    if (target_uri) webkit_download_set_destination(download, target_uri);
    g_free(target_uri);
    log::info(kLogTarget, "download saved", {{"file", target.filename().string()}});
    return TRUE;
  }

  // --- page bridge ------------------------------------------------------------------------

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->first_request_seen) {
      self->first_request_seen = true;  // start-up measurements look for this line
      log::debug(kLogTarget, "first page request");
    }
    // Made before any check, so each early return below has something to answer with, and a path
    // that forgets to answer still reaches the page through the destructor.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    const char* uri = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
    // Judged by the address the view shows at this moment, not by anything in the message. Before
    // the first load there is no address, and the request is refused.
    if (!uri || !is_app_origin_uri(uri)) {
      pending->fail("origin not allowed");
      return TRUE;
    }
    // A request can carry a password or phrase, so every form of it is wiped once the next one
    // exists: this buffer after the string is made, the string after parsing and the parsed
    // message at the end. An early return added here has to wipe whatever exists at that point.
    gchar* raw = jsc_value_to_json(value, 0);
    std::string text = raw ? raw : "";
    if (raw) {
      platform::secure_wipe(raw, std::strlen(raw));
      g_free(raw);
    }
    if (text.size() > bridge::kMaxRequestBytes) {
      platform::wipe_string(text);
      pending->fail(std::string(bridge::kRequestTooLargeText));
      return TRUE;
    }
    // The bridge parser leaves no copy of a password or phrase behind in freed memory.
    Json message = bridge::parse_request_json(text);
    platform::wipe_string(text);
    if (!message.is_object()) {
      pending->fail("malformed request");
      bridge::wipe_json(message);
      return TRUE;
    }
    const std::string kind = json_string_or(message, "kind");
    if (kind == "invoke") {
      const std::string name = json_string_or(message, "cmd");
      // Moved out instead of copied, so the content exists in one place and wiping that place is
      // enough. What stays behind in the message is null.
      Json payload = message.contains("payload") ? std::move(message["payload"]) : Json::object();
      ReplyResponder responder(*pending);
      if (!bridge::dispatch_invoke(name, payload, responder, self->handle)) {
        bridge::wipe_json(payload);
        pending->fail(bridge::not_found_text(name));
      }
    } else if (kind == "plugin") {
      const std::string plugin = json_string_or(message, "plugin");
      const std::string command = json_string_or(message, "cmd");
      Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
      // The capability list is asked before the command is looked at, so a command that
      // handle_plugin implements is still out of reach for the page until the configuration allows
      // it. A new command needs both.
      if (!self->config.capability.allows(plugin, command))
        pending->fail(config::plugin_refusal_text(plugin, command));
      else
        self->handle_plugin(plugin, command, args, pending);
      // Can be wiped although the answer may come much later: the callbacks started by
      // handle_plugin capture the reply and their own copies, not args. A new asynchronous command
      // must copy what it needs before returning.
      bridge::wipe_json(args);
    } else {
      pending->fail("malformed request");
    }
    bridge::wipe_json(message);
    return TRUE;
  }

  // --- plug-ins ---------------------------------------------------------------------------

  void handle_plugin(const std::string& plugin, const std::string& cmd, Json& args,
                     const ReplyPtr& reply) {
    if (plugin == "window") return window_command(cmd, args, reply);
    if (plugin == "event") return event_command(cmd, args, reply);
    if (plugin == "process") {
      // Answered first, because quit and relaunch can stop the main loop and a later answer might
      // not reach the page any more. Every command of this plug-in except "exit" is taken as a
      // relaunch.
      reply->ok();
      if (cmd == "exit") {
        // A code that is missing, a fraction or a text ends the app with 0; the type is checked
        // first because get<int> would throw on a text.
        const int code = args.is_object() && args.value("code", Json()).is_number_integer()
                             ? args["code"].get<int>()
                             : 0;
        quit(code);
      } else {
        relaunch();
      }
      return;
    }
    if (plugin == "updater") return updater_command(cmd, reply);
    if (plugin == "clipboard") return clipboard_command(cmd, args, reply);
    if (plugin == "dialog") return dialog_command(cmd, args, reply);
    if (plugin == "opener") {
      const std::string url = json_string_or(args, "url");
      if (!external_link_allowed(url)) return reply->fail("only https, mailto and tel links open");
      g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
      return reply->ok();
    }
    if (plugin == "os") {
      if (cmd == "platform") return reply->ok("linux");
      utsname info{};
      ::uname(&info);
      return reply->ok(std::string(info.release));
    }
    if (plugin == "app") {
      if (cmd == "name") return reply->ok(config.product_name);
      if (cmd == "version") return reply->ok(config.version);
      if (cmd == "identifier") return reply->ok(config.identifier);
      if (cmd == "shell_version")
        return reply->ok(std::to_string(webkit_get_major_version()) + "." +
                         std::to_string(webkit_get_minor_version()) + "." +
                         std::to_string(webkit_get_micro_version()));
      if (cmd == "supports_multiple_windows") return reply->ok(false);
      if (cmd == "register_listener" || cmd == "remove_listener") return reply->ok();
    }
    // Of the folder look-ups only the log folder is answered, computed as the logger computes it.
    if (plugin == "path" && cmd == "resolve_directory" &&
        json_string_or(args, "directory") == "log")
      return reply->ok(platform::logs_dir().string());
    if (plugin == "webview" && cmd == "get_all_webviews")
      return reply->ok(Json::array({Json{{"label", config.window.label}}}));
    // Reached by commands that the capability list allows but no branch above answers, such as a
    // look-up of any folder other than the log folder.
    reply->fail("plugin command not available: " + plugin + "." + cmd);
  }

  void window_command(const std::string& cmd, Json& args, const ReplyPtr& reply) {
    GtkWindow* win = GTK_WINDOW(window);
    if (cmd == "show") {
      show_main();
      return reply->ok();
    }
    if (cmd == "set_focus") {
      focus_main();
      return reply->ok();
    }
    if (cmd == "minimize") {
      gtk_window_iconify(win);
      return reply->ok();
    }
    if (cmd == "close") {
      hide_main();  // a close request goes to the tray
      return reply->ok();
    }
    if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
      // Relies on the state last reported by the window manager. Two toggles in quick succession
      // can therefore both see the old state and ask for the same thing.
      if (maximized)
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
      return reply->ok();
    }
    if (cmd == "set_title") {
      gtk_window_set_title(win, json_string_or(args, "title", config.window.title).c_str());
      return reply->ok();
    }
    if (cmd == "title") return reply->ok(std::string(gtk_window_get_title(win)));
    if (cmd == "is_visible") return reply->ok(static_cast<bool>(gtk_widget_get_visible(window)));
    if (cmd == "is_focused") return reply->ok(static_cast<bool>(gtk_window_is_active(win)));
    if (cmd == "is_minimized") return reply->ok(minimized);
    if (cmd == "is_maximized") return reply->ok(maximized);
    if (cmd == "is_fullscreen" || cmd == "is_always_on_top") return reply->ok(false);
    if (cmd == "is_closable" || cmd == "is_decorated" || cmd == "is_enabled" ||
        cmd == "is_maximizable" || cmd == "is_minimizable" || cmd == "is_resizable")
      return reply->ok(true);
    if (cmd == "theme") return reply->ok(config.window.theme);
    if (cmd == "scale_factor") return reply->ok(gtk_widget_get_scale_factor(window));
    if (cmd == "inner_size" || cmd == "outer_size") {
      int w = 0, h = 0;
      gtk_window_get_size(win, &w, &h);
      return reply->ok(Json{{"width", w}, {"height", h}});
    }
    if (cmd == "get_all_windows") return reply->ok(Json::array({config.window.label}));
    reply->fail("plugin command not available: window." + cmd);
  }

  void event_command(const std::string& cmd, Json& args, const ReplyPtr& reply) {
    if (cmd == "emit" || cmd == "emit_to") {
      const std::string event = json_string_or(args, "event");
      if (event.empty()) return reply->fail("an event name is required");
      // A missing target means this window. An event addressed to another label is answered with
      // success and goes nowhere, as there is a single window.
      const std::string target = json_string_or(args, "target", config.window.label);
      // Goes through text because the request is plain Json while emit takes ordered_json. A
      // missing payload becomes null.
      nlohmann::ordered_json payload = nlohmann::ordered_json::parse(
          args.is_object() && args.contains("payload") ? args["payload"].dump() : "null");
      reply->ok();
      if (target == config.window.label) emit(event, payload);
      return;
    }
    reply->ok();  // listen / unlisten are kept by the page side of the bridge
  }

  void updater_command(const std::string& cmd, const ReplyPtr& reply) {
    // Checked before the busy flag is taken, so an unknown command cannot return with the flag
    // still set and block later updates.
    if (cmd != "check" && cmd != "download_and_install")
      return reply->fail("plugin command not available: updater." + cmd);
    // exchange sets the flag and answers its earlier value in one step: true means that another
    // check or install is under way, and its flag is left as it was. From here on each path has to
    // reset the flag.
    if (update_busy.exchange(true)) return reply->fail("an update is already in progress");
    update::UpdateSettings settings = update::default_settings();
    settings.endpoint = config.update.endpoint;
    settings.pubkey = config.update.pubkey;
    settings.ca_file = config.update.ca_file;
    settings.executable = options.executable;
    const std::string version = config.version;
    if (cmd == "check") {
      // The network request runs on its own thread so the window keeps responding. The thread
      // works on copies of the settings and version; offered_update and the answer are left to the
      // function posted to the main loop.
      std::thread([this, settings, version, reply] {
        auto result = update::check_for_update(settings, version);
        on_main_loop([this, result = std::move(result), reply]() mutable {
          // Reset before the first return, so that a failed check does not leave the updater
          // locked.
          update_busy = false;
          if (!result) return reply->fail(result.error());
          offered_update = *result;
          // No update is a success with the value null, which the page can tell apart from an
          // error.
          if (!*result) return reply->ok();
          const auto& info = **result;
          reply->ok(Json{{"version", info.version},
                         {"current_version", info.current_version},
                         {"date", info.date},
                         {"body", info.body}});
        });
      }).detach();
      return;
    }
    if (!offered_update) {
      update_busy = false;
      return reply->fail("no update has been offered; check first");
    }
    // The thread gets a copy, so it does not read a member that belongs to the main loop.
    const update::UpdateInfo info = *offered_update;
    std::thread([this, settings, info, reply] {
      auto result = update::download_and_install(
          settings, info, settings.executable,
          [this](std::uint64_t done, std::optional<std::uint64_t> total) {
            // Progress is reported on the download thread, but emit touches the view, so each
            // report is posted to the main loop. A total that is not known is sent as null, not as
            // 0.
            on_main_loop([this, done, total] {
              nlohmann::ordered_json progress = {{"downloaded", done}};
              progress["total"] = total ? Json(*total) : Json();
              emit("updater-progress", progress);
            });
          });
      on_main_loop([this, result = std::move(result), reply] {
        update_busy = false;
        if (!result) return reply->fail(result.error());
        log::info(kLogTarget, "update installed");
        reply->ok();
      });
    }).detach();
  }

  void clipboard_command(const std::string& cmd, Json& args, const ReplyPtr& reply) {
    if (!clipboard_backend) return reply->fail("clipboard unavailable");
    if (cmd == "write_text") {
      auto it = args.is_object() ? args.find("text") : args.end();
      if (it == args.end() || !it->is_string()) return reply->fail("a text is required");
      auto written = clipboard_backend->write_text(it->get_ref<const std::string&>(), false);
      return written ? reply->ok() : reply->fail(written.error());
    }
    if (cmd == "read_text") {
      // The answer comes when the clipboard's owner has delivered its text; until then the
      // captured reply keeps the request open. An empty result is answered with null, not with an
      // error. The Json value is a further copy of what the user copied and is wiped after
      // sending.
      clipboard_backend->read_text([reply](std::optional<platform::SecretString> text) {
        if (!text) return reply->ok();
        Json value = std::string(text->view());
        reply->ok(value);
        bridge::wipe_json(value);
      });
      return;
    }
    clipboard_backend->clear() ? reply->ok() : reply->fail("the clipboard could not be cleared");
  }

  void dialog_command(const std::string& cmd, Json& args, const ReplyPtr& reply) {
    const std::string title = json_string_or(args, "title", config.product_name);
    if (cmd == "message") {
      // The message is passed as an argument to "%s", so a percent sign in the page's text is
      // shown as it is and not read as a format. The dialog is shown without a nested main loop;
      // the answer follows from its signal.
      GtkWidget* dialog =
          gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                 GTK_BUTTONS_OK, "%s", json_string_or(args, "message").c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      // A heap copy of the shared pointer keeps the reply alive while the dialog is open. GLib
      // deletes it together with the signal connection when the dialog is destroyed.
      auto* held = new ReplyPtr(reply);
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
            (*static_cast<ReplyPtr*>(data))->ok();
            gtk_widget_destroy(GTK_WIDGET(d));
          }),
          held, [](gpointer data, GClosure*) { delete static_cast<ReplyPtr*>(data); },
          GConnectFlags(0));
      gtk_widget_show(dialog);
      return;
    }
    // Any command other than "message" and "save" opens the chooser for picking an existing file.
    const bool save = cmd == "save";
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(window),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      const std::string name = json_string_or(args, "defaultPath");
      if (!name.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                          safe_download_name(name).c_str());
    }
    auto* held = new ReplyPtr(reply);
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto& r = *static_cast<ReplyPtr*>(data);
          // Closing or cancelling the chooser is no error: the page gets null, the same as for a
          // choice that has no local file name.
          if (response == GTK_RESPONSE_ACCEPT) {
            gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
            r->ok(file ? Json(file) : Json());
            g_free(file);
          } else {
            r->ok();
          }
          // The native chooser is not a widget owned by its parent window. This drops the
          // reference from its creation, so it has to stay the last use of the chooser.
          g_object_unref(d);
        }),
        held, [](gpointer data, GClosure*) { delete static_cast<ReplyPtr*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  // --- automation -------------------------------------------------------------------------

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // A driver asking for a new view is given the existing one, so it controls the real window and
    // page.
    return static_cast<Impl*>(data)->view;
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "varnholm");
    webkit_application_info_set_version(info, 0, 0, 29);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_create_web_view), self);
  }
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A driver ending its session closes the view: the app ends with it. The page itself
    // cannot close the app this way; it goes to the tray as any close does.
    if (self->options.automation)
      self->quit(0);
    else
      self->hide_main();
  }

  // --- construction -----------------------------------------------------------------------

  bool build(std::string& error) {
    // Settled before anything else, because setup_app, quit, the peer handling and the deadline
    // below all branch on it.
    runner_mode = has_runner_flag(options.args);
    GtkSettings* settings = gtk_settings_get_default();
    if (settings && config.window.theme == "dark")
      g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);

    // The pixbuf does not copy the pixels and gets no free function, so config.icon must stay
    // alive and unchanged while GTK uses the icon. Four channels of 8 bits make 4 bytes a pixel,
    // hence a row length of kIconSize * 4.
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(config.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, config::kIconSize,
                                 config::kIconSize, config::kIconSize * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);

    const auto web_root = platform::data_dir() / "webview";
    // Created here before WebKit sees the paths; otherwise WebKit would make the folders itself,
    // without the private access ensure_private_dir asks for. A failure ends the start, with the
    // reason in `error`.
    for (const char* sub : {"data", "cache"})
      if (auto made = platform::ensure_private_dir(web_root / sub); !made) {
        error = made.error();
        return false;
      }
    const std::string data_dir = (web_root / "data").string();
    const std::string cache_dir = (web_root / "cache").string();
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, kScheme, &Impl::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download_started), this);
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started),
                       this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (std::string_view script : config.injected_scripts) {
      const std::string source(script);
      // The injected scripts run at document start, ahead of the page's own, so those can rely on
      // them from their first line. Only the top frame gets them; embedded frames do not.
      WebKitUserScript* user_script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user_script);
      webkit_user_script_unref(user_script);
    }
    // Connected before the channel is registered on the next line, so no message can come in while
    // nobody is listening.
    g_signal_connect(content, "script-message-with-reply-received::varnholm",
                     G_CALLBACK(&Impl::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                           nullptr);

    // These properties can be given only while the view is being constructed, so the context, the
    // message channel and the automation setting all have to be ready by now.
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* view_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
#ifdef VARNHOLM_TEST_BUILD
    webkit_settings_set_enable_developer_extras(view_settings, TRUE);
#endif
    const auto& bg = config.window.background;
    // GdkRGBA counts from 0 to 1, the configuration from 0 to 255: a channel of 51 becomes 0.2.
    // This colour fills the view until the page paints.
    const GdkRGBA background = {bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(&Impl::on_view_close), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
    GdkGeometry hints{};
    hints.min_width = config.window.min_width;
    hints.min_height = config.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), config.window.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.window.decorations);
    // The container takes over the view's floating reference. Destroying the window in ~Impl
    // therefore releases the view too, and `view` must not be released separately.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::on_window_state), this);
    if (config.window.visible_at_start) gtk_widget_show(window);

    clipboard_backend = std::make_unique<clipboard::GtkBackend>();
    clipboard = std::make_unique<clipboard::Clipboard>(*clipboard_backend);
    // Filled in before the page loads, since every "invoke" request passes this handle to the
    // dispatcher. The clipboard in it is a borrowed pointer; the unique_ptr above stays the owner.
    handle.args = options.args;
    handle.clipboard = clipboard.get();

    // Other starts can be answered through the main loop from here on, once the window and the
    // view they act on exist.
    if (instance.primary())
      instance_watch = g_unix_fd_add(instance.listen_fd(), G_IO_IN, &Impl::on_instance_ready, this);
    // GLib runs this callback from the main loop and not inside the signal handler, so quit may
    // use GTK. The source stays attached: a second signal during the exit meets the `quitting`
    // check and returns, instead of killing the process before the clipboard is cleared.
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->quit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
    g_unix_signal_add(
        SIGINT,
        +[](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->quit(0);
          return G_SOURCE_CONTINUE;
        },
        this);

    if (!setup_app(error)) return false;
    if (runner_mode) {
      // The page ends the run itself; this ends one whose page never loaded or never finished.
      runner_deadline = g_timeout_add(
          runner_deadline_ms(),
          +[](gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            self->runner_deadline = 0;
            log::error(kLogTarget, "auto-stake background run: deadline passed — ending the run");
            self->quit(0);
            return G_SOURCE_REMOVE;
          },
          this);
    }
    // Comes last, because the page may send requests as soon as it runs and expects the message
    // handler, the clipboard and the tray to be in place.
    webkit_web_view_load_uri(view, std::string(kEntryUri).c_str());
    return true;
  }

  ~Impl() {
    // The deadline, the socket watch and the pending peers go first, because their callbacks use
    // the window and other members. The window follows with the view inside it, and then the
    // context that the view was created from.
    if (runner_deadline) g_source_remove(runner_deadline);
    if (instance_watch) g_source_remove(instance_watch);
    while (!pending_peers.empty()) drop_peer(pending_peers.back().get());
    if (tray) tray->stop();
    if (window) gtk_widget_destroy(window);
    if (context) g_object_unref(context);
  }
};

Shell::Shell(config::AppConfig config, ShellOptions options, platform::InstanceLock instance)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(options), std::move(instance))) {}

Shell::~Shell() = default;

bool Shell::build(std::string& error) { return impl_->build(error); }

// Blocks until quit or a failed relaunch stops the loop; the exit code was stored before that.
// Needs a build that returned true, as the window, the signal handlers and the page are set up
// there.
int Shell::run_loop() {
  gtk_main();
  return impl_->exit_code;
}

}  // namespace varnholm::app
