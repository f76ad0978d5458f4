// Trading-bot scopes and their sealed file trading-scopes.bin: the user-scope protected,
// compact JSON array of every scope, keys in declaration order. Written through the atomic
// writer; only a missing file means "no scopes".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "records/records.h"

namespace varnholm::trading {

using bridge::ScopeCaps;

struct SignRecord {
  std::int64_t ts = 0;
  std::uint64_t notional_usd = 0;
  bool operator==(const SignRecord&) const = default;
};

struct TradingScope {
  std::string id;
  std::string wallet_id;
  std::string derivation_path;
  ScopeCaps caps;
  bool kill_switch_active = false;
  std::int64_t created_at = 0;
  std::vector<SignRecord> recent_signs;
  std::uint64_t last_nonce = 0;
  std::array<std::uint8_t, 32> bearer_token_sha256{};
  bool operator==(const TradingScope&) const = default;
};

// data_dir()/trading-scopes.bin (the folder is created when missing; failures ignored).
std::filesystem::path scopes_path();

std::string scopes_to_json(const std::vector<TradingScope>& scopes);
// The JSON reader's message on failure (kind and position only, never file text).
tl::expected<std::vector<TradingScope>, std::string> scopes_from_json(std::string_view text);
// ScopeCaps from a JSON value by the same rules (object or array form, four defaulted fields).
tl::expected<ScopeCaps, std::string> read_scope_caps(const nlohmann::json& value);

tl::expected<std::vector<std::uint8_t>, std::string> seal_scopes(
    const std::vector<TradingScope>& scopes);
tl::expected<std::vector<TradingScope>, std::string> unseal_scopes(
    std::span<const std::uint8_t> bytes);

tl::expected<std::vector<TradingScope>, std::string> load_scopes();
tl::expected<void, std::string> save_scopes(const std::vector<TradingScope>& scopes);

}  // namespace varnholm::trading
