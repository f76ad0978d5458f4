// Test seam: answers commands read as JSON lines on stdin through the same dispatcher the app
// uses, so tests in other languages can drive the core without a window. Each request line
// {"cmd": name, "payload": value} gets one answer line {"ok": true, "value": …} or
// {"ok": false, "error": text}. Never installed; adds no behaviour of its own.
#include <iostream>
#include <string>

#include "bridge/dispatch.h"
#include "log/log.h"
#include "platform/secret.h"

namespace {

using varnholm::bridge::AppHandle;

class LineResponder final : public varnholm::bridge::Responder {
 public:
  void success(nlohmann::json value) override {
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    success_text(text);
    varnholm::platform::wipe_string(text);
    varnholm::bridge::wipe_json(value);
  }
  void success_text(const std::string& text) override {
    std::cout << "{\"ok\":true,\"value\":" << text << "}\n" << std::flush;
  }
  void failure(std::string text) override { fail(text); }

  static void fail(const std::string& text) {
    std::cout << "{\"ok\":false,\"error\":"
              << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << "}\n"
              << std::flush;
  }
};

}  // namespace

int main(int argc, char** argv) {
  AppHandle app;
  for (int i = 0; i < argc; ++i) app.args.emplace_back(argv[i]);
  // Logging as the app sets it up (tests point APPDATA at a temporary folder), except that
  // standard output carries the answers, so the human-readable copy stays off.
  varnholm::log::LogOptions options = varnholm::log::default_log_options();
  options.to_stdout = false;
  varnholm::log::LogGuard guard = varnholm::log::init_logging(options);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.size() > varnholm::bridge::kMaxRequestBytes) {
      varnholm::platform::wipe_string(line);
      LineResponder::fail(std::string(varnholm::bridge::kRequestTooLargeText));
      continue;
    }
    nlohmann::json request = varnholm::bridge::parse_request_json(line);
    varnholm::platform::wipe_string(line);
    LineResponder responder;
    const auto cmd = request.is_object() ? request.find("cmd") : request.end();
    if (!request.is_object() || cmd == request.end() || !cmd->is_string()) {
      LineResponder::fail("invalid request: expected {\"cmd\": text, \"payload\": value}");
      varnholm::bridge::wipe_json(request);
      continue;
    }
    const std::string name = cmd->get<std::string>();
    nlohmann::json payload = nullptr;
    if (auto p = request.find("payload"); p != request.end()) payload = std::move(*p);
    if (!varnholm::bridge::dispatch_invoke(name, payload, responder, app)) {
      LineResponder::fail(varnholm::bridge::not_found_text(name));
    }
    varnholm::bridge::wipe_json(payload);
    varnholm::bridge::wipe_json(request);
  }
  guard.flush();
  return 0;
}
