// BIP-39 recovery phrases over the English word list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "keys/error.h"
#include "platform/secret.h"
#include "tl/expected.hpp"

namespace varnholm::keys {

// The 2048 English words, sorted (embedded at build time from a checked data file).
std::span<const std::string_view> bip39_wordlist() noexcept;

// Checks a phrase: white space trimmed and NFKD-normalised, words separated by any white
// space, each an exact list entry, 12/15/18/21/24 words, checksum correct. Failures are
// InvalidMnemonic with the parser's text.
tl::expected<void, KeyError> validate_mnemonic(std::string_view phrase);

// The 64-byte BIP-39 seed. The PBKDF2 password is the phrase's words joined by single spaces
// (so stray tabs or double spaces never give another wallet); the salt is "mnemonic" followed
// by the NFKD form of the passphrase (empty when absent).
tl::expected<platform::SecretBytes, KeyError> mnemonic_to_seed(std::string_view phrase,
                                                               std::string_view passphrase = {});

// The phrase for 16, 20, 24, 28 or 32 bytes of entropy (words separated by single spaces).
tl::expected<platform::SecretString, KeyError> mnemonic_from_entropy(
    std::span<const std::uint8_t> entropy);

// A new phrase of 12, 15, 18, 21 or 24 words from the system's random source; any other count
// gives InvalidArgs "word_count must be 12, 15, 18, 21 or 24, got N".
tl::expected<platform::SecretString, InvalidArgs> new_mnemonic(unsigned word_count);

}  // namespace varnholm::keys
