/*
 * Turns a KeyError into text in two ways: display() puts a fixed prefix before the inner text for
 * people to read, and debug() wraps the inner text in variant_name() for log fields. They also
 * differ in what they reveal, since display() shows text and never looks at log_text.
 */
#include "keys/error.h"

namespace varnholm::keys {

std::string_view curve_name(Curve curve) noexcept {
  return curve == Curve::Secp256k1 ? "Secp256k1" : "Ed25519";
}

KeyError KeyError::make(Kind kind, std::string text, std::string log_text) {
  return KeyError{kind, std::move(text), std::move(log_text)};
}

std::string_view KeyError::variant_name() const noexcept {
  switch (kind) {
    case Kind::InvalidMnemonic:
      return "InvalidMnemonic";
    case Kind::InvalidDerivationPath:
      return "InvalidDerivationPath";
    case Kind::DerivationFailed:
      return "DerivationFailed";
    case Kind::SigningFailed:
      return "SigningFailed";
    case Kind::InvalidPublicKeyLength:
      return "InvalidPublicKeyLength";
    case Kind::AddressDerivationFailed:
      return "AddressDerivationFailed";
  }
  return "KeyError";
}

std::string KeyError::display() const {
  switch (kind) {
    case Kind::InvalidMnemonic:
      return "invalid mnemonic: " + text;
    case Kind::InvalidDerivationPath:
      return "invalid derivation path: " + text;
    case Kind::DerivationFailed:
      return "derivation failed: " + text;
    case Kind::SigningFailed:
      return "signing failed: " + text;
    case Kind::InvalidPublicKeyLength:
      return "invalid public key length";
    case Kind::AddressDerivationFailed:
      return "address derivation failed: " + text;
  }
  return text;
}

std::string KeyError::debug() const {
  std::string out(variant_name());
  if (kind == Kind::InvalidPublicKeyLength) return out;
  // A non-empty log_text replaces text here, so whoever builds an error whose text quotes secret
  // input must fill log_text too.
  const std::string& inner = log_text.empty() ? text : log_text;
  out += "(\"";
  for (char c : inner) {
    // Escaping keeps the end of the quoted part unambiguous: an inner a"b comes out as a\"b.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

}  // namespace varnholm::keys
