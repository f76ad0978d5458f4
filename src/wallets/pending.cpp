// Pending XRP Ledger import: a seed that another program of this user left, sealed for the
// user, in vaults/pending-xrpl-import.dpapi (optionally with a label file beside it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "keys/text.h"
#include "log/log.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "vault/state.h"
#include "wallets/cmd.h"
#include "wallets/create.h"
#include "wallets/duress.h"
#include "wallets/pending.h"
#include "wallets/persist.h"

namespace varnholm::wallets {

namespace {

constexpr std::string_view kTarget = "varnholm_lib::wallets::cmd";

std::string errno_text() { return std::strerror(errno); }

// A fixed ASCII set that does not depend on the locale and accepts negative char values, which the
// C library's isspace does not.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Returns a view into the caller's buffer, so a trimmed seed makes no extra copy, but the buffer
// has to outlive the view. Text made up of spaces alone gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Opens a hand-over file without following a link; it must be a regular file with one name.
tl::expected<int, std::string> open_handover(const std::filesystem::path& path, int flags,
                                             struct stat& st) {
  // O_NONBLOCK keeps the open from waiting when the path names a FIFO, and O_NOFOLLOW makes a
  // symbolic link in the last path component fail with ELOOP.
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP) {
    return tl::make_unexpected(std::string("not a regular file with a single link"));
  }
  if (fd < 0) return tl::make_unexpected(errno_text());
  // The checks read the opened descriptor, not the path, so they describe the very file that is
  // read or overwritten even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // The text is taken before close, which may change errno.
    std::string e = errno_text();
    ::close(fd);
    return tl::make_unexpected(e);
  }
  // With a second hard link, removing this name would leave the file reachable under the other
  // one.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    return tl::make_unexpected(std::string("not a regular file with a single link"));
  }
  // The caller owns the descriptor from here and has to close it.
  return fd;
}

tl::expected<std::vector<std::uint8_t>, std::string> read_capped(const std::filesystem::path& path,
                                                                 std::size_t cap, bool& too_big) {
  struct stat st {};
  auto fd = open_handover(path, O_RDONLY, st);
  if (!fd) return tl::make_unexpected(fd.error());
  std::vector<std::uint8_t> out;
  std::uint8_t buf[1024];
  too_big = false;
  for (;;) {
    ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string e = errno_text();
      ::close(*fd);
      return tl::make_unexpected(e);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    // A file of exactly cap bytes passes. One more sets too_big, and the answer is still a success
    // holding the bytes read so far, so a caller that needs the whole file has to test the flag.
    if (out.size() > cap) {
      too_big = true;
      break;
    }
  }
  ::close(*fd);
  platform::secure_wipe(buf, sizeof buf);
  return out;
}

// Overwrites the seed file with zeros through its own descriptor, then removes both files.
void destroy_handover(const std::filesystem::path& seed, const std::filesystem::path& label) {
  struct stat st {};
  // Opened without O_TRUNC, so the file keeps its length and st_size tells how many zeros to
  // write.
  if (auto fd = open_handover(seed, O_WRONLY, st)) {
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(st.st_size), 0);
    std::size_t done = 0;
    while (done < zeros.size()) {
      // write may take fewer bytes than asked, so the loop goes on from the count done. A real
      // error ends the overwriting, but both files are still removed.
      ssize_t n = ::write(*fd, zeros.data() + done, zeros.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    (void)::fsync(*fd);
    ::close(*fd);
  }
  (void)::unlink(seed.c_str());
  (void)::unlink(label.c_str());
}

}  // namespace

std::string clean_label(std::span<const std::uint8_t> raw) {
  std::size_t n = std::min<std::size_t>(raw.size(), kPendingLabelCap);
  // Cut back to a whole UTF-8 character.
  while (n > 0 && n < raw.size() && (raw[n] & 0xC0) == 0x80) --n;
  // The whole range is validated first, which lets the decoder below trust lead bytes and read
  // continuation bytes without bounds checks.
  if (!vault::is_utf8(raw.first(n))) return {};
  std::string out;
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t c = raw[i];
    std::size_t len = c < 0x80 ? 1 : (c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4));
    std::uint32_t cp = c < 0x80 ? c : (c < 0xE0 ? c & 0x1F : (c < 0xF0 ? c & 0x0F : c & 0x07));
    // Each continuation byte adds six bits. E2 80 AE starts as 2, becomes 0x80, then 0x202E, which
    // lies in the bidirectional range and is dropped.
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (raw[i + k] & 0x3F);
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                (cp >= 0x2066 && cp <= 0x2069);
    if (!control && !bidi) {
      out.append(reinterpret_cast<const char*>(raw.data() + i), len);
    } else if (cp == '\t' || cp == '\n' || cp == '\r') {
      out.push_back(' ');  // whitespace stays whitespace, so trimming still works
    }
    i += len;
  }
  // Trimming comes last, because dropping characters and turning tabs into spaces can bring new
  // blanks to the ends.
  return std::string(keys::detail::trim_unicode(out));
}

std::filesystem::path pending_seed_path() {
  return platform::vaults_dir() / "pending-xrpl-import.dpapi";
}
std::filesystem::path pending_label_path() {
  return platform::vaults_dir() / "pending-xrpl-import.label";
}

Answer<bridge::IngestResult> cmd_wallet_ingest_pending_xrpl() {
  bridge::IngestResult nothing{false, std::nullopt, std::nullopt};
  // Tested before the hand-over files are looked at, so a duress session gets the same answer as
  // when no file is there.
  if (is_duress_active()) return nothing;
  const auto seed_path = pending_seed_path();
  const auto label_path = pending_label_path();
  struct stat st {};
  // No readable metadata means no hand-over (normally the file is simply absent).
  if (::lstat(seed_path.c_str(), &st) != 0) return nothing;
  // Nothing is imported unless it can be saved under the session at once.
  if (!session_password_held()) {
    return tl::make_unexpected(std::string("vault is locked — unlock before ingesting"));
  }

  bool too_big = false;
  auto blob = read_capped(seed_path, kPendingSeedCap, too_big);
  if (!blob) return tl::make_unexpected("read pending file: " + blob.error());
  if (too_big) return tl::make_unexpected(std::string("read pending file: file too large"));
  auto plain = platform::dpapi_unprotect(*blob);
  if (!plain) {
    return tl::make_unexpected(
        "pending seed unprotect failed (not sealed for this Windows user?): " +
        platform::dpapi_error_to_string(plain.error()));
  }
  if (!vault::is_utf8(plain->span())) {
    return tl::make_unexpected(std::string("pending seed is not valid UTF-8"));
  }
  // A view into the unprotected bytes: plain has to stay alive until the wallet is built.
  std::string_view seed =
      trim(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));

  std::string label;
  bool label_big = false;
  // The four extra bytes let clean_label see the byte after its 256-byte cut and tell whether the
  // cut splits a character. A longer label is shortened, not refused, so label_big is not tested,
  // and a missing or unreadable label file is no error.
  if (auto raw = read_capped(label_path, kPendingLabelCap + 4, label_big)) {
    label = clean_label(*raw);
  }
  if (label.empty()) label = "Trading Bot";

  auto built = build_xrpl_seed_wallet(label, seed, std::nullopt);
  if (!built) return tl::make_unexpected(built.error().display());
  const std::string address =
      built->wallet.accounts.empty() ? std::string() : built->wallet.accounts[0].address;

  // A seed already imported adds no second wallet: the store is saved and the hand-over
  // files consumed, but nothing new is reported.
  const bool already = find_wallet_by_address("xrpl", address).has_value();
  // Copied for the answer, because the insert below moves the original into the store.
  bridge::WalletPublic wallet = built->wallet;
  if (!already) insert_wallet(std::move(built->wallet), std::move(built->secret));

  // Saving has to come before the hand-over files are destroyed: if it fails, the seed is still on
  // disk.
  auto saved = persist_with_session_password();
  if (!saved) {
    return tl::make_unexpected("persist after ingest failed: " +
                               vault::vault_error_to_string(saved.error()));
  }
  // The session can end between the earlier check and the save. The files are then kept.
  if (*saved == PersistOutcome::NoSession) {
    return tl::make_unexpected(std::string("vault is locked — unlock before ingesting"));
  }
  destroy_handover(seed_path, label_path);
  if (already) return nothing;
  log::info(kTarget, "wallet_ingest_pending_xrpl: imported XRPL family-seed wallet");
  bridge::IngestResult out;
  out.imported = true;
  // The address is set before the next line moves wallet away, since this test still reads its
  // accounts.
  out.address = wallet.accounts.empty() ? std::nullopt : std::optional<std::string>(address);
  out.wallet = std::move(wallet);
  return out;
}

}  // namespace varnholm::wallets
