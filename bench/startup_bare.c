/* Baseline for the start-up benchmark: a bare WebKitGTK window loading the same built page from
 * disk under a custom scheme, with a stub bridge that only reports the page's first request. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* dist;

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* file =
      g_build_filename(dist, (!path || strcmp(path, "/") == 0) ? "index.html" : path, NULL);
  if (!g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
    g_free(file);
    file = g_build_filename(dist, "index.html", NULL);
  }
  gchar* body = NULL;
  gsize len = 0;
  g_file_get_contents(file, &body, &len, NULL);
  const char* type = g_str_has_suffix(file, ".js")     ? "text/javascript"
                     : g_str_has_suffix(file, ".css")  ? "text/css"
                     : g_str_has_suffix(file, ".html") ? "text/html"
                                                       : "application/octet-stream";
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)len, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)len, type);
  g_object_unref(stream);
  g_free(file);
}

static gboolean on_message(WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* r,
                           gpointer d) {
  (void)m;
  (void)d;
  static gboolean first = TRUE;
  if (first) {
    first = FALSE;
    printf("first page request\n");
    fflush(stdout);
  }
  JSCValue* reply =
      jsc_value_new_from_json(jsc_value_get_context(v), "{\"ok\":true,\"value\":false}");
  webkit_script_message_reply_return_value(r, reply);
  g_object_unref(reply);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dist = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "varnholm", on_request, NULL, NULL);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* stub =
      "window.__varnholm = { invoke: (c, p) => window.webkit.messageHandlers.bare.postMessage({c, "
      "p})"
      ".then((r) => r.value), plugin: () => Promise.resolve(null), listen: () => () => {} };";
  WebKitUserScript* s =
      webkit_user_script_new(stub, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(ucm, s);
  g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", NULL);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, NULL));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "varnholm://app/");
  gtk_main();
  return 0;
}
