/*
 * Reads minisign public keys and signatures and checks a message against them with libsodium.
 * Either input may be the file's text or the Base64 of that text; file_text brings both to one
 * form before the lines are taken apart. The two parse functions check only the shape, and their
 * results go to verify_minisign, which compares key ids and then checks two signatures. The
 * trusted comment is proven only once that call has succeeded.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace varnholm::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxText = 64 * 1024;  // far above any real key or signature file
constexpr std::size_t kMaxTrustedComment = 8192;

bool sodium_ready() {
  // Runs sodium_init once, on first use, even with several threads. It returns 1 when the library
  // was already initialised, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict standard Base64 (padding required, no whitespace).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.empty() || text.size() > kMaxText || text.size() % 4 != 0) return std::nullopt;
  // Three bytes for four characters is the most the text can hold; padding makes it less. A
  // 74-byte signature is 100 characters, gets room for 75 and is cut to 74 below.
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can report success after stopping at a foreign character, so
  // the end must also be the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The lines of a file; a final newline does not start another line, "\r\n" counts as "\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The text of a file given either as itself or as the Base64 of itself.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (starts_with(text, kUntrusted)) return std::string(text);
  // Decoded once only; the result must begin with the comment line itself.
  auto decoded = base64_decode(text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  if (!starts_with(inner, kUntrusted)) return std::nullopt;
  return inner;
}

tl::expected<MinisignKey, std::string> key_from_base64(std::string_view line) {
  const auto bytes = base64_decode(line);
  // The layout is two algorithm letters, 8 bytes of key id and 32 bytes of public key, hence the
  // offsets 2 and 10 below.
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return tl::unexpected(std::string("invalid update public key"));
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

}  // namespace

tl::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  if (text.size() > kMaxText) return tl::unexpected(std::string("invalid update public key"));
  const std::string_view bare = trim(text);
  if (!starts_with(bare, kUntrusted)) {
    // A bare key decodes to 42 bytes; anything else may be the Base64 of a whole key file.
    if (auto key = key_from_base64(bare)) return key;
  }
  const auto file = file_text(text);
  if (!file) return tl::unexpected(std::string("invalid update public key"));
  const auto lines = split_lines(*file);
  // One comment line and one key line; file_text has already checked the start of the first.
  if (lines.size() != 2) return tl::unexpected(std::string("invalid update public key"));
  return key_from_base64(lines[1]);
}

tl::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  const auto invalid = [] { return tl::unexpected(std::string("invalid update signature")); };
  if (text.size() > kMaxText) return invalid();
  const auto file = file_text(text);
  if (!file) return invalid();
  const auto lines = split_lines(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return invalid();
  }
  const auto signature = base64_decode(lines[1]);
  if (!signature || signature->size() != 2 + 8 + 64 || (*signature)[0] != 'E') return invalid();
  MinisignSignature result;
  // 'D' marks a signature over the message's hash, 'd' one over the message itself;
  // verify_minisign picks its check by this flag.
  if ((*signature)[1] == 'D') {
    result.prehashed = true;
  } else if ((*signature)[1] == 'd') {
    result.prehashed = false;
  } else {
    return invalid();
  }
  std::memcpy(result.key_id.data(), signature->data() + 2, 8);
  std::memcpy(result.signature.data(), signature->data() + 10, 64);
  // Kept without the prefix and otherwise unchanged, because the second check runs over exactly
  // these bytes.
  result.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (result.trusted_comment.size() > kMaxTrustedComment) return invalid();
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return invalid();
  std::memcpy(result.global_signature.data(), global->data(), 64);
  return result;
}

tl::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                const MinisignSignature& signature,
                                                std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return tl::unexpected(std::string("signature check unavailable"));
  // The id only names the key and proves nothing; comparing it first gives a clearer error than a
  // failed signature.
  if (key.key_id != signature.key_id) {
    return tl::unexpected(std::string("update signed with another key"));
  }
  int status = 0;
  if (signature.prehashed) {
    // The hash is unkeyed BLAKE2b at its full 64 bytes; another length would give a different
    // digest and the check would fail.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    status = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                         key.public_key.data());
  } else {
    status = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                         key.public_key.data());
  }
  if (status != 0) return tl::unexpected(std::string("update signature verification failed"));

  // The global signature covers the 64 signature bytes followed by the comment, so a 20-byte
  // comment makes 84 bytes. This ties the comment to this signature: one taken from another
  // release fails here.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0) {
    return tl::unexpected(std::string("update trusted comment verification failed"));
  }
  return {};
}

}  // namespace varnholm::update
