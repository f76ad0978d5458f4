// Errors of the keys module. Display texts are fixed; they reach the page through the command
// errors, so they must read exactly as written here.
#pragma once

#include <string>
#include <string_view>

namespace varnholm::keys {

// The curve of a key pair. Order matters: it is the order the wallet records use.
enum class Curve { Secp256k1, Ed25519 };

// "Secp256k1" or "Ed25519".
std::string_view curve_name(Curve curve) noexcept;

struct KeyError {
  enum class Kind {
    InvalidMnemonic,
    InvalidDerivationPath,
    DerivationFailed,
    SigningFailed,
    InvalidPublicKeyLength,
    AddressDerivationFailed,
  };

  Kind kind;
  std::string text;  // the inner text (empty for InvalidPublicKeyLength)
  // A form of the inner text that is safe for logs: decoder texts about a secret seed quote
  // neither its characters nor its checksum bytes. Empty when `text` itself is safe.
  std::string log_text;

  static KeyError make(Kind kind, std::string text, std::string log_text = {});

  // The display text, e.g. "invalid mnemonic: the mnemonic has an invalid checksum".
  std::string display() const;
  // The debug form for log fields: variant name with the (log-safe) inner text, e.g.
  // DerivationFailed("invalid XRPL family seed: invalid checksum").
  std::string debug() const;
  std::string_view variant_name() const noexcept;

  bool operator==(const KeyError& other) const noexcept {
    return kind == other.kind && text == other.text;
  }
};

// The invalid-arguments error of the chain functions; the wallet commands show it as
// "invalid args: " followed by `text`.
struct InvalidArgs {
  std::string text;
  bool operator==(const InvalidArgs& other) const noexcept { return text == other.text; }
};

}  // namespace varnholm::keys
