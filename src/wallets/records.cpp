/*
 * Turns public wallet records into compact JSON text and back. The writer appends to a string key
 * by key; the readers take a parsed value, let sjson::record_fields lay its members out by
 * position, convert them one at a time and return at the first error. Source kinds go through one
 * table in both directions, so the names written are the names accepted. No state is kept, and a
 * caller gets either a full record or an error.
 */
#include "wallets/records.h"

#include <array>
#include <limits>

namespace varnholm::wallets {

using nlohmann::json;
using sjson::FieldSpec;
using sjson::JsonError;
using sjson::Presence;

namespace {

// One row per kind, searched by both lookups below. A new kind needs its row here and a larger
// array size: without the row its text is refused on reading and source_kind_name falls through to
// "bip39".
constexpr std::array<std::pair<SourceKind, std::string_view>, 5> kKinds = {{
    {SourceKind::Bip39, "bip39"},
    {SourceKind::XrplFamilySeed, "xrplFamilySeed"},
    {SourceKind::CosmosPrivKey, "cosmosPrivKey"},
    {SourceKind::SolanaPrivKey, "solanaPrivKey"},
    {SourceKind::WatchOnly, "watchOnly"},
}};

// Compares exactly, case included: "watchOnly" is found, "watchonly" gives nullopt, which
// read_source_kind turns into a Range error.
std::optional<SourceKind> kind_from_text(std::string_view text) {
  for (const auto& [k, t] : kKinds) {
    if (t == text) return k;
  }
  return std::nullopt;
}

JsonError bad(JsonError::Kind kind, std::string_view field) {
  return JsonError{kind, 0, std::string(field)};
}

}  // namespace

std::string_view source_kind_name(SourceKind kind) noexcept {
  for (const auto& [k, t] : kKinds) {
    if (k == kind) return t;
  }
  return "bip39";
}

// Appends without clearing `out`, so the record can be embedded in a larger document. The keys
// follow the order of the field list in read_wallet_public, and a key is written even when its
// value is absent.
void write_wallet_public(std::string& out, const WalletPublic& w) {
  using sjson::write_opt_string;
  using sjson::write_string;
  out.append("{\"id\":");
  write_string(out, w.id);
  out.append(",\"label\":");
  write_string(out, w.label);
  out.append(",\"source_kind\":");
  write_string(out, source_kind_name(w.source_kind));
  out.append(",\"word_count\":");
  // std::to_string promotes the 8-bit count to int, so 12 comes out as the digits 12 and not as a
  // character.
  out.append(w.word_count ? std::to_string(*w.word_count) : "null");
  out.append(",\"has_passphrase\":");
  out.append(w.has_passphrase ? "true" : "false");
  out.append(",\"enabled_chains\":[");
  for (std::size_t i = 0; i < w.enabled_chains.size(); ++i) {
    if (i) out.push_back(',');
    write_string(out, w.enabled_chains[i]);
  }
  out.append("],\"theme_accent\":");
  write_opt_string(out, w.theme_accent);
  out.append(",\"created_at\":");
  out.append(std::to_string(w.created_at));
  out.append(",\"accounts\":[");
  for (std::size_t i = 0; i < w.accounts.size(); ++i) {
    const auto& a = w.accounts[i];
    if (i) out.push_back(',');
    out.append("{\"id\":");
    write_string(out, a.id);
    out.append(",\"wallet_id\":");
    write_string(out, a.wallet_id);
    out.append(",\"chain\":");
    write_string(out, a.chain);
    out.append(",\"derivation_path\":");
    write_opt_string(out, a.derivation_path);
    out.append(",\"account_index\":");
    out.append(std::to_string(a.account_index));
    out.append(",\"public_key_hex\":");
    write_string(out, a.public_key_hex);
    out.append(",\"address\":");
    write_string(out, a.address);
    out.append(",\"label\":");
    write_string(out, a.label);
    out.append(",\"read_only\":");
    out.append(a.read_only ? "true" : "false");
    out.push_back('}');
  }
  out.append("]}");
}

std::string wallet_public_json_text(const WalletPublic& wallet) {
  std::string out;
  write_wallet_public(out, wallet);
  return out;
}

// A null pointer stands for an absent member. The errors separate an unknown name from a wrong
// shape: "foo" and {"foo":null} give Range, while 7 and {"bip39":1} give Type.
tl::expected<SourceKind, JsonError> read_source_kind(const json* v) {
  if (v == nullptr) return tl::make_unexpected(bad(JsonError::Kind::Missing, "source_kind"));
  if (v->is_string()) {
    if (auto k = kind_from_text(v->get_ref<const std::string&>())) return *k;
    return tl::make_unexpected(bad(JsonError::Kind::Range, "source_kind"));
  }
  // The externally tagged form of a unit variant: {"bip39": null}.
  if (v->is_object() && v->size() == 1 && v->begin().value().is_null()) {
    if (auto k = kind_from_text(v->begin().key())) return *k;
    return tl::make_unexpected(bad(JsonError::Kind::Range, "source_kind"));
  }
  return tl::make_unexpected(bad(JsonError::Kind::Type, "source_kind"));
}

tl::expected<AccountPublic, JsonError> read_account_public(const json& value) {
  // The index into `v` is the position in this list: v[3] is derivation_path. Inserting or moving
  // a name here means renumbering the reads below.
  auto f = sjson::record_fields(value, {
                                           {"id"},
                                           {"wallet_id"},
                                           {"chain"},
                                           {"derivation_path", Presence::Optional},
                                           {"account_index"},
                                           {"public_key_hex"},
                                           {"address"},
                                           {"label"},
                                           {"read_only"},
                                       });
  if (!f) return tl::make_unexpected(f.error());
  const auto& v = *f;
  AccountPublic a;
// Evaluates one getter and either stores its value in the target or leaves the enclosing function
// with the getter's error. It stays defined through read_wallet_public, which uses it too and
// undefines it at its end.
#define VARNHOLM_TAKE(target, expr)                  \
  do {                                               \
    auto r_ = (expr);                                \
    if (!r_) return tl::make_unexpected(r_.error()); \
    target = std::move(*r_);                         \
  } while (0)
  VARNHOLM_TAKE(a.id, sjson::get_string(v[0], "id"));
  VARNHOLM_TAKE(a.wallet_id, sjson::get_string(v[1], "wallet_id"));
  VARNHOLM_TAKE(a.chain, sjson::get_string(v[2], "chain"));
  VARNHOLM_TAKE(a.derivation_path, sjson::get_opt_string(v[3], "derivation_path"));
  VARNHOLM_TAKE(a.account_index,
                sjson::get_uint(v[4], "account_index", std::numeric_limits<std::uint32_t>::max()));
  VARNHOLM_TAKE(a.public_key_hex, sjson::get_string(v[5], "public_key_hex"));
  VARNHOLM_TAKE(a.address, sjson::get_string(v[6], "address"));
  VARNHOLM_TAKE(a.label, sjson::get_string(v[7], "label"));
  VARNHOLM_TAKE(a.read_only, sjson::get_bool(v[8], "read_only"));
  return a;
}

tl::expected<WalletPublic, JsonError> read_wallet_public(const json& value) {
  auto f = sjson::record_fields(value, {
                                           {"id"},
                                           {"label"},
                                           {"source_kind"},
                                           {"word_count", Presence::Optional},
                                           {"has_passphrase"},
                                           {"enabled_chains"},
                                           {"theme_accent", Presence::Optional},
                                           {"created_at"},
                                           {"accounts"},
                                       });
  if (!f) return tl::make_unexpected(f.error());
  const auto& v = *f;
  WalletPublic w;
  VARNHOLM_TAKE(w.id, sjson::get_string(v[0], "id"));
  VARNHOLM_TAKE(w.label, sjson::get_string(v[1], "label"));
  VARNHOLM_TAKE(w.source_kind, read_source_kind(v[2]));
  // Read at 64 bits first because the getter's result is wider than the field; the limit of 255 is
  // what lets the narrowing cast below keep the value. An absent count leaves w.word_count empty.
  std::optional<std::uint64_t> wc;
  VARNHOLM_TAKE(wc, sjson::get_opt_uint(v[3], "word_count", 255));
  if (wc) w.word_count = static_cast<std::uint8_t>(*wc);
  VARNHOLM_TAKE(w.has_passphrase, sjson::get_bool(v[4], "has_passphrase"));
  VARNHOLM_TAKE(w.enabled_chains, sjson::get_string_list(v[5], "enabled_chains"));
  VARNHOLM_TAKE(w.theme_accent, sjson::get_opt_string(v[6], "theme_accent"));
  VARNHOLM_TAKE(w.created_at, sjson::get_int64(v[7], "created_at"));
  // The account list is walked here and not by a getter, so absence and type are checked by hand.
  // The null test has to come first, since the next line dereferences the pointer.
  if (v[8] == nullptr) return tl::make_unexpected(bad(JsonError::Kind::Missing, "accounts"));
  if (!v[8]->is_array()) return tl::make_unexpected(bad(JsonError::Kind::Type, "accounts"));
  for (const auto& e : *v[8]) {
    // One unreadable account fails the whole wallet; its error passes up unchanged, without the
    // account's position in the list.
    auto a = read_account_public(e);
    if (!a) return tl::make_unexpected(a.error());
    w.accounts.push_back(std::move(*a));
  }
#undef VARNHOLM_TAKE
  return w;
}

}  // namespace varnholm::wallets
