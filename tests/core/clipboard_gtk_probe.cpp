// A windowless GTK program driving the real clipboard backend, one command per stdin line:
//   write TTL TEXT   auto-clear write of TEXT (the rest of the line)
//   quit             carries out a pending clear, then exits
// Answers one line per command on stdout ("ready", "written", "error: …", "bye").
#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "clipboard/clipboard.h"
#include "clipboard/gtk/clipboard_gtk.h"

namespace {

using varnholm::clipboard::Clipboard;

struct Probe {
  GMainLoop* loop = nullptr;
  Clipboard* clipboard = nullptr;
  bool quitting = false;
};

void say(const std::string& line) { std::cout << line << std::endl; }

void quit(Probe& probe) {
  if (probe.quitting) return;
  probe.quitting = true;
  varnholm::clipboard::run_pending_clears(*probe.clipboard, [&probe] {
    say("bye");
    g_main_loop_quit(probe.loop);
  });
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer user) {
  auto& probe = *static_cast<Probe*>(user);
  gchar* raw = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
  if (status != G_IO_STATUS_NORMAL) {
    g_free(raw);
    quit(probe);
    return G_SOURCE_REMOVE;
  }
  std::string line(raw, length);
  g_free(raw);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

  if (line.rfind("write ", 0) == 0) {
    const auto space = line.find(' ', 6);
    const std::uint64_t ttl = std::stoull(line.substr(6, space - 6));
    const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
    auto result = varnholm::clipboard::clipboard_write_with_autoclear(
        *probe.clipboard, varnholm::platform::SecretString(text), ttl);
    say(result ? "written" : "error: " + result.error());
  } else if (line == "quit") {
    quit(probe);
    return G_SOURCE_REMOVE;
  } else {
    say("error: unknown command");
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  varnholm::clipboard::GtkBackend backend;
  Clipboard clipboard(backend);
  Probe probe;
  probe.loop = g_main_loop_new(nullptr, FALSE);
  probe.clipboard = &clipboard;

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &probe);
  say("ready");
  g_main_loop_run(probe.loop);
  g_io_channel_unref(in);
  g_main_loop_unref(probe.loop);
  return 0;
}
