// Clipboard writes that clear themselves again after a time-to-live.
//
// A write stores only the SHA-256 token of its text; when its timer fires on the main loop the
// clipboard is read back and emptied only if it still holds text with exactly that token and no
// later auto-clear write has taken the token over. Everything runs on the main loop: the timers,
// the asynchronous read-back and the clear. The text itself is never kept by this module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/secret.h"

namespace varnholm::clipboard {

// Time-to-live used when the caller gives none.
inline constexpr std::uint64_t kDefaultTtlSecs = 30;

// The platform's clipboard, as the auto-clear logic needs it. The GTK implementation lives in
// varnholm_clipboard_gtk; tests use a fake. Every call is made on the main loop's thread.
class Backend {
 public:
  using TimerId = std::uint64_t;

  virtual ~Backend() = default;

  // Makes `text` the clipboard's content. With `secret` the write offers the hint that
  // clipboard managers should not keep it and never hands it to a manager at exit.
  // Errors are short display texts.
  virtual tl::expected<void, std::string> write_text(std::string_view text, bool secret) = 0;

  // Reads the clipboard as text and calls `done` exactly once: with the text, or with nullopt
  // when the clipboard holds no text (or reading failed). `done` may run before read_text
  // returns (when this process owns the clipboard) or later from the main loop.
  virtual void read_text(std::function<void(std::optional<platform::SecretString>)> done) = 0;

  // Empties the clipboard, whoever owns it, unless another program took it over after the most
  // recent read_text began (so a clear decided on a read never wipes a newer copy). False when
  // the platform reports that the clipboard could not be emptied.
  virtual bool clear() = 0;

  // Runs `fn` once on the main loop after `seconds` (0: at the next iteration).
  virtual TimerId schedule(std::uint64_t seconds, std::function<void()> fn) = 0;
  // Cancels a timer that has not fired yet; unknown or fired ids are ignored.
  virtual void cancel(TimerId id) = 0;
};

// The auto-clear state of one process: the token of the most recent auto-clear write whose
// clearing is still pending (behind a mutex), and the timers of every write. The backend must
// outlive the Clipboard.
class Clipboard {
 public:
  explicit Clipboard(Backend& backend);
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  Backend& backend() noexcept;

  // Whether an auto-clear is still pending (a token is held).
  bool pending() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  friend tl::expected<void, std::string> clipboard_write_with_autoclear(
      Clipboard&, platform::SecretString, std::optional<std::uint64_t>);
  friend void run_pending_clears(Clipboard&, std::function<void()>);
};

// Writes `text` (with the do-not-keep hint) and arranges for it to be cleared after `ttl_secs`
// (30 when absent; 0 checks at the next main-loop iteration). On a failed write answers the
// clipboard's error text and changes nothing else. The text is wiped before returning.
tl::expected<void, std::string> clipboard_write_with_autoclear(
    Clipboard& clipboard, platform::SecretString text, std::optional<std::uint64_t> ttl_secs);

// Carries out a clear that is still pending, now: cancels the timers, reads the clipboard and
// empties it only when it still holds the pending write's text. `done` runs exactly once when
// that is settled (at once when nothing is pending; at the latest after a 3-second guard when
// the clipboard's owner does not answer). Call it from the quit or relaunch path while the main
// loop still runs, and end the process from `done`.
void run_pending_clears(Clipboard& clipboard, std::function<void()> done);

// The same without a completion: settles at once when this process still owns the clipboard
// (the read answers synchronously); a check that needs another program's answer is left to the
// main loop, if it keeps running.
void run_pending_clears(Clipboard& clipboard);

}  // namespace varnholm::clipboard
