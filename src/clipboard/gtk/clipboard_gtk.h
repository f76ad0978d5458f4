// The clipboard backend on GTK 3 (CLIPBOARD selection of the default display). Create it on the
// main thread after GTK is initialised; every call must come from that thread.
#pragma once

#include <memory>

#include "clipboard/clipboard.h"

namespace varnholm::clipboard {

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  tl::expected<void, std::string> write_text(std::string_view text, bool secret) override;
  void read_text(std::function<void(std::optional<platform::SecretString>)> done) override;
  bool clear() override;
  TimerId schedule(std::uint64_t seconds, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnholm::clipboard
