/* Baseline for the start-up benchmark: a bare WebKitGTK window, shown at once, loading a tiny page
 * from a custom scheme, with its web data and cache under the folder given on the command line (a
 * fresh folder is a cold cache). It accepts a WebDriver session, so both programs are launched and
 * timed the same way.
 *   startup_bare <folder> [--automation]   (WebKitWebDriver passes its own arguments after ours) */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body style=\"background:#040406;color:#ececf4;font-family:sans-serif\">"
    "<h1>Bare window</h1><p>A tiny page.</p></body></html>";

static WebKitWebView* view;

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext* ctx, WebKitAutomationSession* session,
                                  gpointer data) {
  (void)ctx;
  (void)data;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  gchar* data_dir = g_build_filename(argv[1], "webview", "data", NULL);
  gchar* cache_dir = g_build_filename(argv[1], "webview", "cache", NULL);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(ctx, "bare", on_request, NULL, NULL);
  webkit_web_context_set_automation_allowed(ctx, TRUE);
  g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), NULL);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                      "is-controlled-by-automation", TRUE, NULL));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* A driver ending its session closes the view. */
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), win);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, "bare://page/");
  gtk_main();
  g_free(data_dir);
  g_free(cache_dir);
  return 0;
}
