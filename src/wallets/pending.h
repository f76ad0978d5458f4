// The hand-over files of the pending XRP Ledger import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace varnholm::wallets {

inline constexpr std::size_t kPendingSeedCap = 4096;
inline constexpr std::size_t kPendingLabelCap = 256;

std::filesystem::path pending_seed_path();   // vaults/pending-xrpl-import.dpapi
std::filesystem::path pending_label_path();  // vaults/pending-xrpl-import.label

// The label as shown: at most 256 bytes of valid UTF-8, control and bidirectional-format
// characters removed, trimmed. Empty when nothing usable is left.
std::string clean_label(std::span<const std::uint8_t> raw);

}  // namespace varnholm::wallets
