#include "clipboard/clipboard.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "log/log.h"

namespace varnholm::clipboard {

namespace {

constexpr std::string_view kTarget = "varnholm_lib::clipboard::cmd";
// How long a quit waits for another program to answer the read-back.
constexpr std::uint64_t kQuitGuardSecs = 3;

// SHA-256 of a text. Only this digest is remembered about a write; it is wiped when dropped.
class Token {
 public:
  Token() = default;
  explicit Token(std::span<const std::uint8_t> bytes) {
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest_.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest_.size()) {
      // Cannot happen with OpenSSL's built-in SHA-256; an all-zero token never matches a read.
      platform::secure_wipe(digest_.data(), digest_.size());
    }
  }
  Token(const Token&) = default;
  Token& operator=(const Token&) = default;
  ~Token() { platform::secure_wipe(digest_.data(), digest_.size()); }

  bool operator==(const Token& other) const noexcept {
    return platform::constant_time_equal(digest_, other.digest_);
  }

 private:
  std::array<std::uint8_t, 32> digest_{};
};

}  // namespace

struct Clipboard::State {
  explicit State(Backend& b) : backend(b) {}

  Backend& backend;
  // The token mutex: guards the fields below. Held only for short updates, never across a
  // backend call that may call back into this module.
  mutable std::mutex mutex;
  std::optional<Token> token;    // the pending write's token, if any
  std::uint64_t ttl_secs = 0;    // that write's time-to-live (the quit path logs it)
  std::uint64_t generation = 0;  // bumped by every successful auto-clear write
  std::set<Backend::TimerId> timers;
};

namespace {

using StatePtr = std::shared_ptr<Clipboard::State>;
using WeakState = std::weak_ptr<Clipboard::State>;

// Reads the clipboard back and clears it when it still holds the text of `token`'s write.
// `ttl_secs` is the time-to-live of the write whose timer runs the check: the event reports it
// even when a later write of the same text (with its own time-to-live) is pending.
// `done` (may be empty) runs once when the check is settled, outside the mutex.
void start_check(const StatePtr& state, const Token& token, std::uint64_t ttl_secs,
                 std::function<void()> done) {
  std::optional<std::uint64_t> generation;
  {
    std::lock_guard lock(state->mutex);
    // Otherwise a later write took over, or an earlier check of the same text already ran.
    if (state->token && *state->token == token) generation = state->generation;
  }
  if (!generation) {
    if (done) done();
    return;
  }
  WeakState weak = state;
  state->backend.read_text([weak, token, generation, ttl_secs,
                            done = std::move(done)](std::optional<platform::SecretString> text) {
    if (auto s = weak.lock()) {
      std::lock_guard lock(s->mutex);
      // A write that arrived while the read was under way owns the outcome now.
      if (s->token && *s->token == token && s->generation == *generation) {
        if (text && Token(text->bytes()) == token) {
          s->backend.clear();  // a failed clear is not retried; the event is logged regardless
          log::debug(kTarget, "clipboard auto-cleared", {{"ttl_secs", ttl_secs}});
        }
        s->token.reset();
      }
    }
    if (text) text->wipe();
    if (done) done();
  });
}

void on_timer(const WeakState& weak, Backend::TimerId id, const Token& token,
              std::uint64_t ttl_secs) {
  auto state = weak.lock();
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    state->timers.erase(id);
  }
  start_check(state, token, ttl_secs, {});
}

std::set<Backend::TimerId> take_timers(Clipboard::State& state) {
  std::lock_guard lock(state.mutex);
  return std::exchange(state.timers, {});
}

}  // namespace

Clipboard::Clipboard(Backend& backend) : state_(std::make_shared<State>(backend)) {}

Clipboard::~Clipboard() {
  for (auto id : take_timers(*state_)) state_->backend.cancel(id);
}

Backend& Clipboard::backend() noexcept { return state_->backend; }

bool Clipboard::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->token.has_value();
}

tl::expected<void, std::string> clipboard_write_with_autoclear(
    Clipboard& clipboard, platform::SecretString text, std::optional<std::uint64_t> ttl_secs) {
  const std::uint64_t ttl = ttl_secs.value_or(kDefaultTtlSecs);
  const Token token(text.bytes());
  auto& state = clipboard.state_;

  auto written = state->backend.write_text(text.view(), /*secret=*/true);
  text.wipe();
  if (!written) return tl::unexpected(std::move(written.error()));

  {
    std::lock_guard lock(state->mutex);
    state->token = token;
    state->ttl_secs = ttl;
    ++state->generation;
  }
  // The timer learns its own id through this slot once schedule() returned; it never fires
  // before that, because it runs from the main loop.
  auto slot = std::make_shared<Backend::TimerId>(0);
  WeakState weak = state;
  const auto id =
      state->backend.schedule(ttl, [weak, slot, token, ttl] { on_timer(weak, *slot, token, ttl); });
  *slot = id;
  {
    std::lock_guard lock(state->mutex);
    state->timers.insert(id);
  }
  return {};
}

void run_pending_clears(Clipboard& clipboard, std::function<void()> done) {
  auto& state = clipboard.state_;
  for (auto id : take_timers(*state)) state->backend.cancel(id);

  std::optional<Token> token;
  std::uint64_t ttl_secs = 0;
  {
    std::lock_guard lock(state->mutex);
    token = state->token;
    ttl_secs = state->ttl_secs;
  }
  if (!token) {
    if (done) done();
    return;
  }

  // `done` must run exactly once: from the check, or from the guard when the clipboard's owner
  // does not answer in time.
  struct Once {
    std::function<void()> fn;
    bool fired = false;
    std::optional<Backend::TimerId> guard;
  };
  auto once = std::make_shared<Once>(Once{std::move(done), false, std::nullopt});
  Backend& backend = state->backend;
  start_check(state, *token, ttl_secs, [once, &backend] {
    if (once->fired) return;
    once->fired = true;
    if (once->guard) backend.cancel(*once->guard);
    if (once->fn) once->fn();
  });
  if (!once->fired && once->fn) {
    once->guard = backend.schedule(kQuitGuardSecs, [once] {
      if (once->fired) return;
      once->fired = true;
      if (once->fn) once->fn();
    });
  }
}

void run_pending_clears(Clipboard& clipboard) { run_pending_clears(clipboard, {}); }

}  // namespace varnholm::clipboard
