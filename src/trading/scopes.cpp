/*
 * Converts the scope list to JSON and back and keeps it in a sealed file. Saving goes through
 * scopes_to_json, dpapi_protect and the atomic writer; loading goes the other way through
 * dpapi_unprotect, the strict parser and scope_from. The writer puts the text together by hand
 * while the reader looks fields up by name, so a field added or renamed must be changed on both
 * sides. Reading stops at the first error and returns no partial list.
 */
#include "trading/scopes.h"

#include <cmath>
#include <limits>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "wallets/json_strict.h"

namespace varnholm::trading {

namespace sjson = wallets::sjson;
using sjson::JsonError;
using sjson::Presence;

namespace {

// Upper limits handed to get_uint, chosen by the width of the field that takes the value.
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

// Evaluates `expr` once and either moves its value into `target` or returns its error from the
// enclosing function. That function must therefore return an expected with a JsonError. The
// do/while makes the macro a single statement, and it is undefined again after the last reader.
#define VARNHOLM_TAKE(target, expr)                  \
  do {                                               \
    auto r_ = (expr);                                \
    if (!r_) return tl::make_unexpected(r_.error()); \
    target = std::move(*r_);                         \
  } while (0)

// A null pointer stands for a defaulted field that was left out, and reads as 0. A field that is
// present must still pass the full check.
tl::expected<std::uint64_t, JsonError> uint_or_zero(const nlohmann::json* v,
                                                    std::string_view name) {
  if (v == nullptr) return std::uint64_t{0};
  return sjson::get_uint(v, name, kU64);
}

tl::expected<ScopeCaps, JsonError> caps_from(const nlohmann::json& value) {
  // The order of the names here sets the indexes used below, v[0] to v[9]. A name put in the
  // middle shifts every later index, so add new ones at the end or renumber the reads.
  auto f = sjson::record_fields(value, {{"allowed_chains"},
                                        {"allowed_assets"},
                                        {"allowed_recipients"},
                                        {"max_notional_usd_per_period"},
                                        {"period_seconds"},
                                        {"max_txs_per_period"},
                                        {"max_order_size", Presence::Defaulted},
                                        {"max_fee_drops", Presence::Defaulted},
                                        {"max_fee_amount", Presence::Defaulted},
                                        {"max_gas_limit", Presence::Defaulted}});
  if (!f) return tl::make_unexpected(f.error());
  const auto& v = *f;
  ScopeCaps c;
  VARNHOLM_TAKE(c.allowed_chains, sjson::get_string_list(v[0], "allowed_chains"));
  VARNHOLM_TAKE(c.allowed_assets, sjson::get_string_list(v[1], "allowed_assets"));
  VARNHOLM_TAKE(c.allowed_recipients, sjson::get_string_list(v[2], "allowed_recipients"));
  VARNHOLM_TAKE(c.max_notional_usd_per_period,
                sjson::get_uint(v[3], "max_notional_usd_per_period", kU64));
  VARNHOLM_TAKE(c.period_seconds, sjson::get_uint(v[4], "period_seconds", kU64));
  // Read into 64 bits with a 32-bit limit: a larger number is an error instead of being cut, and
  // the cast below loses nothing.
  std::uint64_t txs = 0;
  VARNHOLM_TAKE(txs, sjson::get_uint(v[5], "max_txs_per_period", kU32));
  c.max_txs_per_period = static_cast<std::uint32_t>(txs);
  // When absent, the field keeps the value a new ScopeCaps starts with, instead of the 0 used for
  // the three caps below.
  if (v[6] != nullptr) {
    VARNHOLM_TAKE(c.max_order_size, sjson::get_number(v[6], "max_order_size"));
  }
  VARNHOLM_TAKE(c.max_fee_drops, uint_or_zero(v[7], "max_fee_drops"));
  VARNHOLM_TAKE(c.max_fee_amount, uint_or_zero(v[8], "max_fee_amount"));
  VARNHOLM_TAKE(c.max_gas_limit, uint_or_zero(v[9], "max_gas_limit"));
  return c;
}

tl::expected<TradingScope, JsonError> scope_from(const nlohmann::json& value) {
  // Unlike in the caps, no field here is marked as defaulted. The pointers v[3], v[6] and v[8] are
  // used below without a null test for that reason; marking one of them as defaulted would need
  // such a test.
  auto f = sjson::record_fields(value, {{"id"},
                                        {"wallet_id"},
                                        {"derivation_path"},
                                        {"caps"},
                                        {"kill_switch_active"},
                                        {"created_at"},
                                        {"recent_signs"},
                                        {"last_nonce"},
                                        {"bearer_token_sha256"}});
  if (!f) return tl::make_unexpected(f.error());
  const auto& v = *f;
  TradingScope s;
  VARNHOLM_TAKE(s.id, sjson::get_string(v[0], "id"));
  VARNHOLM_TAKE(s.wallet_id, sjson::get_string(v[1], "wallet_id"));
  VARNHOLM_TAKE(s.derivation_path, sjson::get_string(v[2], "derivation_path"));
  VARNHOLM_TAKE(s.caps, caps_from(*v[3]));
  VARNHOLM_TAKE(s.kill_switch_active, sjson::get_bool(v[4], "kill_switch_active"));
  VARNHOLM_TAKE(s.created_at, sjson::get_int64(v[5], "created_at"));
  if (!v[6]->is_array())
    return tl::make_unexpected(JsonError{JsonError::Kind::Type, 0, "recent_signs"});
  // Each record is a nested object with its own field check, so one malformed record rejects the
  // scope. Records keep their order in the file.
  for (const auto& e : *v[6]) {
    auto r = sjson::record_fields(e, {{"ts"}, {"notional_usd"}});
    if (!r) return tl::make_unexpected(r.error());
    SignRecord rec;
    VARNHOLM_TAKE(rec.ts, sjson::get_int64((*r)[0], "ts"));
    VARNHOLM_TAKE(rec.notional_usd, sjson::get_uint((*r)[1], "notional_usd", kU64));
    s.recent_signs.push_back(rec);
  }
  VARNHOLM_TAKE(s.last_nonce, sjson::get_uint(v[7], "last_nonce", kU64));
  const nlohmann::json* digest = v[8];
  if (!digest->is_array()) {
    return tl::make_unexpected(JsonError{JsonError::Kind::Type, 0, "bearer_token_sha256"});
  }
  // The length is checked before the loop because the loop indexes 0 to 31 directly and fills an
  // array of fixed size. A shorter or longer digest is refused, not padded or cut.
  if (digest->size() != 32) {
    return tl::make_unexpected(JsonError{JsonError::Kind::Length, 0, "an array of length 32"});
  }
  for (std::size_t i = 0; i < 32; ++i) {
    std::uint64_t b = 0;
    // With the limit 255 the value fits a byte, so the cast is exact; 256 is an error and does not
    // become 0.
    VARNHOLM_TAKE(b, sjson::get_uint(&(*digest)[i], "bearer_token_sha256", 255));
    s.bearer_token_sha256[i] = static_cast<std::uint8_t>(b);
  }
  return s;
}

#undef VARNHOLM_TAKE

// The comma goes before each element except the first, so an empty list gives [] and two elements
// give ["a","b"].
void write_list(std::string& out, const std::vector<std::string>& list) {
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    sjson::write_string(out, list[i]);
  }
  out.push_back(']');
}

// The key names must match those caps_from asks for. All ten are written, the defaulted ones too,
// so a saved scope does not depend on the defaults when it is read again.
void write_caps(std::string& out, const ScopeCaps& c) {
  out.append("{\"allowed_chains\":");
  write_list(out, c.allowed_chains);
  out.append(",\"allowed_assets\":");
  write_list(out, c.allowed_assets);
  out.append(",\"allowed_recipients\":");
  write_list(out, c.allowed_recipients);
  out.append(",\"max_notional_usd_per_period\":" + std::to_string(c.max_notional_usd_per_period));
  out.append(",\"period_seconds\":" + std::to_string(c.period_seconds));
  out.append(",\"max_txs_per_period\":" + std::to_string(c.max_txs_per_period));
  out.append(",\"max_order_size\":");
  // JSON has no notation for infinity or NaN, so null is written for them. Finite values go
  // through the JSON library, whose output reads back as the same double, where std::to_string
  // would keep only six decimals.
  if (std::isfinite(c.max_order_size)) {
    out.append(nlohmann::json(c.max_order_size).dump());
  } else {
    out.append("null");
  }
  out.append(",\"max_fee_drops\":" + std::to_string(c.max_fee_drops));
  out.append(",\"max_fee_amount\":" + std::to_string(c.max_fee_amount));
  out.append(",\"max_gas_limit\":" + std::to_string(c.max_gas_limit));
  out.push_back('}');
}

}  // namespace

std::filesystem::path scopes_path() {
  // Loading and saving both come through here, so even a first load creates the folder.
  auto dir = platform::data_dir();
  (void)platform::ensure_private_dir(dir);
  return dir / "trading-scopes.bin";
}

// No spaces or line breaks are written between tokens; an empty list gives [], which reads back as
// an empty list.
std::string scopes_to_json(const std::vector<TradingScope>& scopes) {
  std::string out;
  out.reserve(128);
  out.push_back('[');
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const auto& s = scopes[i];
    if (i) out.push_back(',');
    out.append("{\"id\":");
    sjson::write_string(out, s.id);
    out.append(",\"wallet_id\":");
    sjson::write_string(out, s.wallet_id);
    out.append(",\"derivation_path\":");
    sjson::write_string(out, s.derivation_path);
    out.append(",\"caps\":");
    write_caps(out, s.caps);
    out.append(",\"kill_switch_active\":");
    out.append(s.kill_switch_active ? "true" : "false");
    out.append(",\"created_at\":" + std::to_string(s.created_at));
    out.append(",\"recent_signs\":[");
    for (std::size_t k = 0; k < s.recent_signs.size(); ++k) {
      if (k) out.push_back(',');
      // A sign at 1000 for 25 becomes {"ts":1000,"notional_usd":25}.
      out.append("{\"ts\":" + std::to_string(s.recent_signs[k].ts) +
                 ",\"notional_usd\":" + std::to_string(s.recent_signs[k].notional_usd) + "}");
    }
    out.append("],\"last_nonce\":" + std::to_string(s.last_nonce));
    out.append(",\"bearer_token_sha256\":[");
    for (std::size_t k = 0; k < 32; ++k) {
      if (k) out.push_back(',');
      // std::to_string widens the byte to int, so 10 is written as the digits "10" and not as a
      // character.
      out.append(std::to_string(s.bearer_token_sha256[k]));
    }
    out.append("]}");
  }
  out.push_back(']');
  return out;
}

tl::expected<std::vector<TradingScope>, std::string> scopes_from_json(std::string_view text) {
  auto tree = sjson::parse_strict(text);
  if (!tree) return tl::make_unexpected(sjson::error_to_string(tree.error()));
  if (!tree->is_array()) {
    return tl::make_unexpected(
        sjson::error_to_string(JsonError{JsonError::Kind::Type, 0, "scopes"}));
  }
  std::vector<TradingScope> out;
  // One bad scope fails the whole list. Skipping it would lose it for good, since the commands
  // save back the list they loaded.
  for (const auto& e : *tree) {
    auto s = scope_from(e);
    if (!s) return tl::make_unexpected(sjson::error_to_string(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

// Gives callers outside this file the caps reader used for stored scopes, with the error already
// turned into text.
tl::expected<ScopeCaps, std::string> read_scope_caps(const nlohmann::json& value) {
  auto c = caps_from(value);
  if (!c) return tl::make_unexpected(sjson::error_to_string(c.error()));
  return std::move(*c);
}

tl::expected<std::vector<std::uint8_t>, std::string> seal_scopes(
    const std::vector<TradingScope>& scopes) {
  std::string text = scopes_to_json(scopes);
  auto blob =
      platform::dpapi_protect({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!blob) return tl::make_unexpected(platform::dpapi_error_to_string(blob.error()));
  return std::move(*blob);
}

tl::expected<std::vector<TradingScope>, std::string> unseal_scopes(
    std::span<const std::uint8_t> bytes) {
  auto plain = platform::dpapi_unprotect(bytes);
  if (!plain) return tl::make_unexpected(platform::dpapi_error_to_string(plain.error()));
  // The view only borrows the decrypted buffer, so `plain` must live until parsing has returned.
  return scopes_from_json(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

tl::expected<std::vector<TradingScope>, std::string> load_scopes() {
  auto bytes = platform::read_file(scopes_path());
  if (!bytes) {
    // Any other read error is passed on. Treated as an empty list, it would let the next create
    // replace an existing file with a single scope.
    if (bytes.error().kind == platform::FileError::Kind::NotFound) {
      return std::vector<TradingScope>{};
    }
    return tl::make_unexpected(bytes.error().message);
  }
  return unseal_scopes(*bytes);
}

tl::expected<void, std::string> save_scopes(const std::vector<TradingScope>& scopes) {
  // Sealing finishes in memory before the file is touched, so a failure here leaves the stored
  // scopes as they were.
  auto blob = seal_scopes(scopes);
  if (!blob) return tl::make_unexpected(blob.error());
  auto w = platform::write_file_atomic(scopes_path(), *blob);
  if (!w) return tl::make_unexpected(w.error().message);
  return {};
}

}  // namespace varnholm::trading
