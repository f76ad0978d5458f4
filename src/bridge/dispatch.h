// The core's side of the command bridge: one handler for every command request of the page.
// It selects the command body by its exact name, reads the argument record, runs the body on the
// calling thread and sends exactly one answer back through the responder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnholm::clipboard {
class Clipboard;
}

namespace varnholm::bridge {

// Where the one answer of a request goes.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void success(nlohmann::json value) = 0;
  virtual void failure(std::string text) = 0;
  // The success value as compact JSON text with every record's keys in their fixed order. The
  // dispatcher always answers success through this; the default parses the text and hands the
  // value to success() (which loses the key order). A shell that sends text should override it.
  // The dispatcher wipes the text after this returns; keep no copy that outlives the answer.
  virtual void success_text(const std::string& text);
};

// What a command body may reach of the running application.
struct AppHandle {
  std::vector<std::string> args;  // this process's argument list, program path first
  varnholm::clipboard::Clipboard* clipboard = nullptr;
};

// True when the name is a registered command: it has then answered exactly once, and the payload
// has been wiped (wipe_json). False: nothing touched; the caller answers not_found_text(name)
// and wipes the payload itself.
bool dispatch_invoke(std::string_view name, nlohmann::json& payload, Responder& responder,
                     AppHandle& app);

// "Command " + name + " not found"; a name longer than 64 characters is cut to its first 63
// and "…", so the page cannot make the answer (or a log line quoting it) any size it likes.
std::string not_found_text(std::string_view name);

// Page requests larger than this are refused before they are parsed, with "request too large".
inline constexpr std::size_t kMaxRequestBytes = std::size_t{1} << 20;
inline constexpr std::string_view kRequestTooLargeText = "request too large";

// The refusal of an argument: names the key and the command, then the reader's message.
std::string arg_error_text(std::string_view key, std::string_view command,
                           std::string_view message);

// Parses request text (which may carry a password or phrase) like
// nlohmann::json::parse(text, nullptr, false): a discarded value when the text is not JSON or is
// nested more than 512 levels deep. Unlike that call, the parser's own working buffers are wiped
// as they are released, so the only copies left are the tree's (wipe_json) and the caller's text.
nlohmann::json parse_request_json(std::string_view text) noexcept;

// Wipes every string value in the tree, then clears it to null.
// Compact JSON text of the value, built without leaving freed unwiped copies behind (answers
// may carry phrases). The caller wipes the returned text when done.
std::string dump_wiping(const nlohmann::json& value);
std::string dump_wiping(const nlohmann::ordered_json& value);
void wipe_json(nlohmann::json& value) noexcept;
void wipe_json(nlohmann::ordered_json& value) noexcept;

// The 42 command names of the interface, and whether each has a body in this build.
const std::vector<std::string_view>& command_names();
bool is_registered(std::string_view name);

}  // namespace varnholm::bridge
