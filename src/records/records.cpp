/*
 * Converts between JSON trees and plain structs, driven by a compile-time table of each struct's
 * members. Reading runs from read_record into read_struct, which walks the table and hands each
 * JSON element to the read_value overload for the member's type; nested records, lists and
 * optionals come back through the same overload set. Writing mirrors this through write_record,
 * write_struct and write_value. A failure travels upward as a message string and the first one
 * ends the read, so the result is either a filled record or one text. The port lookup and the
 * duplicate-refusing text parser at the end work without the tables, and no state is kept between
 * calls.
 */
#include "records/records.h"

#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <unordered_set>

namespace varnholm::bridge {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using Err = tl::unexpected<std::string>;

// ---------------------------------------------------------------------------------------------
// Field descriptions: one table per record, in declaration order.

enum class Presence {
  Required,  // present in both forms
  Optional,  // std::optional: object form may leave it out; array form needs the element
  Default,   // may be left out in both forms; reads as the member's zero value
};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// One table entry ties a JSON name to a pointer to member, so read_struct and write_struct can
// reach the member of any record instance as record.*member without per-record code.
template <typename R, typename T>
struct FieldDef {
  std::string_view name;
  T R::*member;
  Presence presence;
};

// Presence follows from the member's type: a std::optional member becomes Optional, anything else
// Required. Changing a member's type to or from std::optional therefore also changes which input
// is accepted.
template <typename R, typename T>
constexpr FieldDef<R, T> field(std::string_view name, T R::*member) {
  return {name, member, is_optional<T>::value ? Presence::Optional : Presence::Required};
}
// Chooses Default whatever the member's type is, for fields that may also be absent from the end
// of the array form.
template <typename R, typename T>
constexpr FieldDef<R, T> defaulted(std::string_view name, T R::*member) {
  return {name, member, Presence::Default};
}

// Declared but not defined on purpose of use: naming a record without a table fails to compile,
// and has_desc detects a record by whether Desc<T>::name exists.
template <typename R>
struct Desc;

// The record name is the stringized C++ type name. It shows up in "expected struct ..." messages
// and in record_name, so renaming the type changes both.
#define VH_RECORD(R, ...)                                                   \
  template <>                                                               \
  struct Desc<R> {                                                          \
    static constexpr std::string_view name = #R;                            \
    static constexpr auto fields() { return std::make_tuple(__VA_ARGS__); } \
  };
// The member's own identifier becomes the JSON key. Renaming a member therefore changes the
// accepted and written JSON; an entry that must keep its key needs field() with an explicit name.
#define F(R, m) field(#m, &R::m)

// The order of entries matters twice: it gives the position of each element in the array form and
// the order of keys in written objects. Inserting or swapping entries changes the meaning of
// existing arrays. Default entries belong at the end, since an array can only leave out trailing
// elements, and a Required or Optional entry after them would still demand its place.
VH_RECORD(DebugLogArgs, F(DebugLogArgs, level), F(DebugLogArgs, msg))
VH_RECORD(AutoclearArgs, F(AutoclearArgs, text), F(AutoclearArgs, ttl_secs))
VH_RECORD(CreateArgs, F(CreateArgs, password), F(CreateArgs, payload))
VH_RECORD(UnlockArgs, F(UnlockArgs, password))
VH_RECORD(RememberArgs, F(RememberArgs, password))
VH_RECORD(LoadArgs, F(LoadArgs, password))
VH_RECORD(PersistArgs, F(PersistArgs, password))
VH_RECORD(DuressSetArgs, F(DuressSetArgs, duress_password))
VH_RECORD(DuressUnlockArgs, F(DuressUnlockArgs, duress_password))
VH_RECORD(DuressVerifyArgs, F(DuressVerifyArgs, duress_password))
VH_RECORD(GenerateMnemonicArgs, F(GenerateMnemonicArgs, word_count))
VH_RECORD(CreateBip39Args, F(CreateBip39Args, label), F(CreateBip39Args, mnemonic),
          F(CreateBip39Args, passphrase), F(CreateBip39Args, word_count),
          F(CreateBip39Args, enabled_chains), F(CreateBip39Args, theme_accent))
VH_RECORD(ImportBip39Args, F(ImportBip39Args, label), F(ImportBip39Args, mnemonic),
          F(ImportBip39Args, passphrase), F(ImportBip39Args, enabled_chains),
          F(ImportBip39Args, theme_accent), F(ImportBip39Args, account_indexes),
          F(ImportBip39Args, word_count), F(ImportBip39Args, custom_paths))
VH_RECORD(ImportXrplSeedArgs, F(ImportXrplSeedArgs, label), F(ImportXrplSeedArgs, seed),
          F(ImportXrplSeedArgs, theme_accent))
VH_RECORD(PreviewAddressesArgs, F(PreviewAddressesArgs, mnemonic),
          F(PreviewAddressesArgs, passphrase), F(PreviewAddressesArgs, chains),
          F(PreviewAddressesArgs, account_indexes), F(PreviewAddressesArgs, custom_paths))
VH_RECORD(SignArgs, F(SignArgs, wallet_id), F(SignArgs, derivation_path), F(SignArgs, mode),
          F(SignArgs, bytes_hex))
VH_RECORD(RenameArgs, F(RenameArgs, wallet_id), F(RenameArgs, new_label))
VH_RECORD(DeleteArgs, F(DeleteArgs, wallet_id), F(DeleteArgs, password))
VH_RECORD(ExportArgs, F(ExportArgs, wallet_id), F(ExportArgs, password))
VH_RECORD(ChangePasswordArgs, F(ChangePasswordArgs, old_password),
          F(ChangePasswordArgs, new_password))
VH_RECORD(SetAutoStakeArgs, F(SetAutoStakeArgs, cadence_hours), F(SetAutoStakeArgs, time_hh),
          F(SetAutoStakeArgs, time_mm))
VH_RECORD(ScopeCaps, F(ScopeCaps, allowed_chains), F(ScopeCaps, allowed_assets),
          F(ScopeCaps, allowed_recipients), F(ScopeCaps, max_notional_usd_per_period),
          F(ScopeCaps, period_seconds), F(ScopeCaps, max_txs_per_period),
          defaulted("max_order_size", &ScopeCaps::max_order_size),
          defaulted("max_fee_drops", &ScopeCaps::max_fee_drops),
          defaulted("max_fee_amount", &ScopeCaps::max_fee_amount),
          defaulted("max_gas_limit", &ScopeCaps::max_gas_limit))
VH_RECORD(CreateScopeArgs, F(CreateScopeArgs, id), F(CreateScopeArgs, wallet_id),
          F(CreateScopeArgs, derivation_path), F(CreateScopeArgs, caps),
          F(CreateScopeArgs, password))
VH_RECORD(UpdateScopeArgs, F(UpdateScopeArgs, scope_id), F(UpdateScopeArgs, new_caps),
          F(UpdateScopeArgs, password))
VH_RECORD(RevokeScopeArgs, F(RevokeScopeArgs, scope_id), F(RevokeScopeArgs, password))
VH_RECORD(KillSwitchArgs, F(KillSwitchArgs, scope_id), F(KillSwitchArgs, active),
          F(KillSwitchArgs, password))
VH_RECORD(AccountPublic, F(AccountPublic, id), F(AccountPublic, wallet_id), F(AccountPublic, chain),
          F(AccountPublic, derivation_path), F(AccountPublic, account_index),
          F(AccountPublic, public_key_hex), F(AccountPublic, address), F(AccountPublic, label),
          F(AccountPublic, read_only))
VH_RECORD(WalletPublic, F(WalletPublic, id), F(WalletPublic, label), F(WalletPublic, source_kind),
          F(WalletPublic, word_count), F(WalletPublic, has_passphrase),
          F(WalletPublic, enabled_chains), F(WalletPublic, theme_accent),
          F(WalletPublic, created_at), F(WalletPublic, accounts))
VH_RECORD(VaultStatus, F(VaultStatus, initialized), F(VaultStatus, unlocked))
VH_RECORD(VaultPayload, F(VaultPayload, payload))
VH_RECORD(UnlockResult, F(UnlockResult, unlocked), F(UnlockResult, is_duress),
          F(UnlockResult, loaded), F(UnlockResult, wallets))
VH_RECORD(LoadResult, F(LoadResult, loaded), F(LoadResult, wallets))
VH_RECORD(WalletResult, F(WalletResult, wallet))
VH_RECORD(MnemonicResult, F(MnemonicResult, mnemonic))
VH_RECORD(ExportResult, F(ExportResult, mnemonic), F(ExportResult, has_passphrase))
VH_RECORD(AddressPreview, F(AddressPreview, chain), F(AddressPreview, account_index),
          F(AddressPreview, derivation_path), F(AddressPreview, address))
VH_RECORD(PreviewResult, F(PreviewResult, addresses))
VH_RECORD(SignResult, F(SignResult, signature_hex))
VH_RECORD(IngestResult, F(IngestResult, imported), F(IngestResult, wallet),
          F(IngestResult, address))
VH_RECORD(CreatedScope, F(CreatedScope, scope_id), F(CreatedScope, bearer_token))
VH_RECORD(ScopeView, F(ScopeView, id), F(ScopeView, wallet_id), F(ScopeView, caps),
          F(ScopeView, kill_switch_active), F(ScopeView, created_at), F(ScopeView, txs_in_window),
          F(ScopeView, spent_notional_usd), F(ScopeView, last_nonce))
VH_RECORD(AutoStakeStatus, F(AutoStakeStatus, installed), F(AutoStakeStatus, state),
          F(AutoStakeStatus, next_run), F(AutoStakeStatus, cadence_hours))

#undef F
#undef VH_RECORD

template <typename T, typename = void>
struct has_desc : std::false_type {};
// Chosen only when Desc<T> is specialized; otherwise substitution fails and the false case above
// remains. It has to follow the tables, because the answer for a type is fixed at its first
// instantiation.
template <typename T>
struct has_desc<T, std::void_t<decltype(Desc<T>::name)>> : std::true_type {};

// ---------------------------------------------------------------------------------------------
// Messages. A string's content is never echoed: it may be a secret sent in the wrong place.

std::string unexpected_text(const json& v) {
  // Numbers and booleans are shown with their value, while strings, arrays and objects are named
  // by type only. The two integer storages need separate cases: reading an unsigned value above
  // the signed 64-bit maximum as std::int64_t would print a wrong number.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// For a value of the wrong JSON type: 1.5 read into an 8-bit field gives "invalid type: floating
// point `1.5`, expected u8".
std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + unexpected_text(v) + ", expected " + std::string(expected);
}

// For a value of the right type but out of range: 256 read into an 8-bit field gives "invalid
// value: integer `256`, expected u8".
std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + unexpected_text(v) + ", expected " + std::string(expected);
}

using Status = std::optional<std::string>;  // an error message, or nothing

// ---------------------------------------------------------------------------------------------
// Value readers

template <typename R>
tl::expected<R, std::string> read_struct(const json& v);
// The template readers are declared before their bodies because they call one another for nested
// types, such as a list of records that hold lists. Ordinary lookup inside a template body finds
// only overloads declared above it, so a reader for a new type must also be declared before the
// templates that need it.
template <typename T>
Status read_value(const json& v, std::vector<T>& out);
template <typename T>
Status read_value(const json& v, std::optional<T>& out);
template <typename T>
requires has_desc<T>::value Status read_value(const json& v, T& out);

Status read_value(const json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get_ref<const std::string&>();
  return std::nullopt;
}

// get_ref yields the string held by the tree itself, so no temporary std::string is made on the
// way to the SecretString constructor.
Status read_value(const json& v, SecretString& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = SecretString(v.get_ref<const std::string&>());
  return std::nullopt;
}

Status read_value(const json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

// Gives the type name used in messages, picked by width; a width other than 1, 2 or 4 bytes falls
// through to u64.
template <typename U>
constexpr std::string_view unsigned_name() {
  if constexpr (sizeof(U) == 1) return "u8";
  if constexpr (sizeof(U) == 2) return "u16";
  if constexpr (sizeof(U) == 4) return "u32";
  return "u64";
}

// Covers the unsigned widths with one body. The output is a non-const reference, so no conversion
// is possible: a member of a type without a matching reader, for instance a 32-bit signed integer,
// does not compile.
template <typename U>
requires(std::is_unsigned_v<U> && !std::is_same_v<U, bool>) Status
    read_value(const json& v, U& out) {
  constexpr std::string_view name = unsigned_name<U>();
  // Must come before the is_number_integer test, which is true for unsigned storage as well. Taken
  // through std::int64_t, the largest u64 value would turn into -1 and be refused.
  if (v.is_number_unsigned()) {
    const std::uint64_t x = v.get<std::uint64_t>();
    if (x > std::numeric_limits<U>::max()) return invalid_value(v, name);
    out = static_cast<U>(x);
    return std::nullopt;
  }
  if (v.is_number_integer()) {  // signed storage: negative (or parsed as signed)
    const std::int64_t x = v.get<std::int64_t>();
    // The sign is tested first because casting a negative number to std::uint64_t gives a huge
    // value. A tree built in code from a plain int 8080 is stored as signed and is accepted here
    // like a parsed 8080.
    if (x < 0 || static_cast<std::uint64_t>(x) > std::numeric_limits<U>::max())
      return invalid_value(v, name);
    out = static_cast<U>(x);
    return std::nullopt;
  }
  return invalid_type(v, name);
}

Status read_value(const json& v, std::int64_t& out) {
  if (v.is_number_unsigned()) {
    const std::uint64_t x = v.get<std::uint64_t>();
    // Unsigned storage reaches up to 2^64-1, so 9223372036854775808, one above the i64 maximum, is
    // refused here instead of wrapping to a negative number.
    if (x > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return invalid_value(v, "i64");
    out = static_cast<std::int64_t>(x);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  return invalid_type(v, "i64");
}

Status read_value(const json& v, double& out) {
  // Integers are accepted too and converted, so 3 reads as 3.0; integers beyond 2^53 may be
  // rounded.
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

// Accepts the variant either as a plain string or as an object with one member whose value is
// null: "bip39" and {"bip39": null} read the same. Spellings are compared through
// source_kind_text, so reading and writing share them. A new kind must be added to the array, to
// the expected text and to source_kind_text.
Status read_value(const json& v, SourceKind& out) {
  static constexpr std::array<SourceKind, 5> kinds = {
      SourceKind::Bip39, SourceKind::XrplFamilySeed, SourceKind::CosmosPrivKey,
      SourceKind::SolanaPrivKey, SourceKind::WatchOnly};
  const std::string expected =
      "one of `bip39`, `xrplFamilySeed`, `cosmosPrivKey`, `solanaPrivKey`, `watchOnly`";
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1) {
    if (!v.begin().value().is_null()) return invalid_type(v.begin().value(), "unit variant");
    // Points at the key stored in the tree, which outlives the temporary iterator.
    name = &v.begin().key();
  } else {
    return invalid_type(v, "enum SourceKind");
  }
  for (const SourceKind k : kinds) {
    if (*name == source_kind_text(k)) {
      out = k;
      return std::nullopt;
    }
  }
  return "unknown variant `" + *name + "`, expected " + expected;
}

template <typename T>
Status read_value(const json& v, std::vector<T>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  // Earlier content is dropped, and reading stops at the first bad element. On failure the list
  // holds the elements before it, and read_struct then discards the whole record.
  out.clear();
  out.reserve(v.size());
  for (const json& e : v) {
    T item{};
    if (auto err = read_value(e, item)) return err;
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

Status read_value(const json& v, TextMap& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return invalid_type(it.value(), "a string");
    out.emplace(it.key(), it.value().get_ref<const std::string&>());
  }
  return std::nullopt;
}

template <typename T>
Status read_value(const json& v, std::optional<T>& out) {
  // An explicit null gives an empty optional, the same result as leaving the member out of the
  // object form. In the array form null is the way to skip such a field while keeping later
  // elements in place.
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T inner{};
  if (auto err = read_value(v, inner)) return err;
  out = std::move(inner);
  return std::nullopt;
}

// Handles a record nested in another. Its object or array form is chosen on its own, independent
// of the outer record's form, and the output is assigned only after the nested read has succeeded.
template <typename T>
requires has_desc<T>::value Status read_value(const json& v, T& out) {
  auto r = read_struct<T>(v);
  if (!r) return std::move(r.error());
  out = std::move(*r);
  return std::nullopt;
}

// Chain texts of the wallet records are one of the three identifiers.
Status check_chain(std::string_view chain) {
  if (chain == "xrpl" || chain == "tx" || chain == "solana") return std::nullopt;
  return "unknown variant `" + std::string(chain) + "`, expected one of `xrpl`, `tx`, `solana`";
}

// Hook that read_struct calls once all fields are read, for rules that a field's type cannot
// express. The general version accepts everything; a specialization must be declared before
// read_struct is first instantiated for that record.
template <typename R>
Status check_record(const R&) {
  return std::nullopt;
}
template <>
Status check_record(const AccountPublic& r) {
  return check_chain(r.chain);
}
// Checks only the wallet's own chain list. The nested accounts have already passed their own
// check_record when read_struct read each of them.
template <>
Status check_record(const WalletPublic& r) {
  for (const std::string& c : r.enabled_chains) {
    if (auto err = check_chain(c)) return err;
  }
  return std::nullopt;
}

template <typename R>
tl::expected<R, std::string> read_struct(const json& v) {
  constexpr auto fields = Desc<R>::fields();
  constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
  const std::string_view name = Desc<R>::name;
  // Value-initialized, so a field that the input leaves out keeps an empty optional or its zero
  // value.
  R record{};

  if (v.is_object()) {
    std::array<bool, n> seen{};
    // nlohmann keeps object members sorted by byte order of their names.
    for (auto it = v.begin(); it != v.end(); ++it) {
      Status err;
      std::size_t index = 0;
      // Expands to one step per table entry, since the entries have different types and cannot be
      // looped over at run time. The matching entry reads the member and marks it seen; the others
      // only advance the index. A member that matches no entry is ignored without an error.
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  if (!err && !seen[index] && f.name == it.key()) {
                    err = read_value(it.value(), record.*(f.member));
                    seen[index] = true;
                  }
                  ++index;
                }(),
                ...);
          },
          fields);
      if (err) return Err(std::move(*err));
    }
    // Runs only after every given member has been read, so a badly typed member is reported before
    // a missing one. Among several missing fields, the first in table order is named.
    Status missing;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!missing && !seen[index] && f.presence == Presence::Required)
                  missing = "missing field `" + std::string(f.name) + "`";
                ++index;
              }(),
              ...);
        },
        fields);
    if (missing) return Err(std::move(*missing));
    if (auto err = check_record(record)) return Err(std::move(*err));
    return record;
  }

  if (v.is_array()) {
    const std::size_t len = v.size();
    Status err;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                // This leaves only the current step's lambda; the fold goes on, but the remaining
                // steps do nothing, so the first error is kept.
                if (err) return;
                // Only Default entries may lie past the end of the array. ScopeCaps has ten
                // entries, the last four Default, so arrays of six to ten elements fit, while five
                // valid elements give "invalid length 5, expected struct ScopeCaps with 10
                // elements".
                if (index >= len) {
                  if (f.presence != Presence::Default) {
                    err = "invalid length " + std::to_string(len) + ", expected struct " +
                          std::string(name) + " with " + std::to_string(n) +
                          (n == 1 ? " element" : " elements");
                  }
                } else {
                  err = read_value(v[index], record.*(f.member));
                }
                ++index;
              }(),
              ...);
        },
        fields);
    if (err) return Err(std::move(*err));
    // Extra elements are refused, unlike unknown members of the object form. This is tested after
    // the fields, so an error in an earlier element is reported first.
    if (len > n) {
      return Err("invalid length " + std::to_string(len) + ", expected fewer elements in array");
    }
    if (auto check = check_record(record)) return Err(std::move(*check));
    return record;
  }

  return Err(invalid_type(v, "struct " + std::string(name)));
}

// ---------------------------------------------------------------------------------------------
// Writers

template <typename R>
ojson write_struct(const R& record);
template <typename T>
ojson write_value(const std::vector<T>& v);
template <typename T>
ojson write_value(const std::optional<T>& v);
template <typename T>
requires has_desc<T>::value ojson write_value(const T& v);

ojson write_value(const std::string& v) { return v; }
ojson write_value(const SecretString& v) { return std::string(v.view()); }
ojson write_value(bool v) { return v; }
// JSON has no infinity or NaN, so these become null. An optional double reads that back as empty,
// while a plain double refuses it.
ojson write_value(double v) { return std::isfinite(v) ? ojson(v) : ojson(nullptr); }
ojson write_value(SourceKind v) { return std::string(source_kind_text(v)); }
// Gives integers an exact match. Without it, a call with std::uint16_t would be ambiguous between
// the bool and double overloads, both being conversions of equal rank.
template <typename I>
requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>)ojson write_value(I v) { return v; }
ojson write_value(const TextMap& v) {
  // Starts as an object so that an empty map is written as {}; a default-constructed value would
  // be null. The list writer starts from an array for the same reason.
  ojson o = ojson::object();
  for (const auto& [k, s] : v) o[k] = s;
  return o;
}
template <typename T>
ojson write_value(const std::vector<T>& v) {
  ojson a = ojson::array();
  for (const T& e : v) a.push_back(write_value(e));
  return a;
}
template <typename T>
ojson write_value(const std::optional<T>& v) {
  // An empty optional is written as null, not left out, so a written record has the full set of
  // keys.
  return v ? write_value(*v) : ojson(nullptr);
}
template <typename T>
requires has_desc<T>::value ojson write_value(const T& v) { return write_struct(v); }

template <typename R>
ojson write_struct(const R& record) {
  ojson o = ojson::object();
  // The comma fold runs left to right and ordered_json keeps insertion order, so keys appear in
  // table order; plain nlohmann::json would sort them by name.
  std::apply(
      [&](const auto&... f) { ((o[std::string(f.name)] = write_value(record.*(f.member))), ...); },
      Desc<R>::fields());
  return o;
}

}  // namespace

std::string_view source_kind_text(SourceKind kind) {
  switch (kind) {
    case SourceKind::Bip39:
      return "bip39";
    case SourceKind::XrplFamilySeed:
      return "xrplFamilySeed";
    case SourceKind::CosmosPrivKey:
      return "cosmosPrivKey";
    case SourceKind::SolanaPrivKey:
      return "solanaPrivKey";
    case SourceKind::WatchOnly:
      return "watchOnly";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "bip39";
}

template <typename R>
tl::expected<R, std::string> read_record(const nlohmann::json& value) {
  // Turns anything derived from std::exception, including a failed allocation, into one fixed
  // message. Ordinary mismatches do not come this way; they return with their specific text.
  try {
    return read_struct<R>(value);
  } catch (const std::exception&) {
    return Err(std::string("invalid value"));
  }
}

template <typename R>
nlohmann::ordered_json write_record(const R& record) {
  return write_struct(record);
}

template <typename R>
std::string_view record_name() {
  return Desc<R>::name;
}

// This and the following specializations cover results that have no field table, for which
// write_struct would not compile. They can only be written: no read_record or record_name is
// instantiated for them here.
template <>
nlohmann::ordered_json write_record(const Null&) {
  return nullptr;
}
template <>
nlohmann::ordered_json write_record(const bool& value) {
  return value;
}
template <>
nlohmann::ordered_json write_record(const std::vector<WalletPublic>& list) {
  return write_value(list);
}
template <>
nlohmann::ordered_json write_record(const std::vector<ScopeView>& list) {
  return write_value(list);
}

// The template bodies live in this source file, so other translation units can link only against
// the instantiations listed below. A new record needs a line here as well as its table; without
// it, its users fail at link time.
#define VH_INSTANTIATE(R)                                                      \
  template tl::expected<R, std::string> read_record<R>(const nlohmann::json&); \
  template nlohmann::ordered_json write_record<R>(const R&);                   \
  template std::string_view record_name<R>();

VH_INSTANTIATE(DebugLogArgs)
VH_INSTANTIATE(AutoclearArgs)
VH_INSTANTIATE(CreateArgs)
VH_INSTANTIATE(UnlockArgs)
VH_INSTANTIATE(RememberArgs)
VH_INSTANTIATE(LoadArgs)
VH_INSTANTIATE(PersistArgs)
VH_INSTANTIATE(DuressSetArgs)
VH_INSTANTIATE(DuressUnlockArgs)
VH_INSTANTIATE(DuressVerifyArgs)
VH_INSTANTIATE(GenerateMnemonicArgs)
VH_INSTANTIATE(CreateBip39Args)
VH_INSTANTIATE(ImportBip39Args)
VH_INSTANTIATE(ImportXrplSeedArgs)
VH_INSTANTIATE(PreviewAddressesArgs)
VH_INSTANTIATE(SignArgs)
VH_INSTANTIATE(RenameArgs)
VH_INSTANTIATE(DeleteArgs)
VH_INSTANTIATE(ExportArgs)
VH_INSTANTIATE(ChangePasswordArgs)
VH_INSTANTIATE(SetAutoStakeArgs)
VH_INSTANTIATE(ScopeCaps)
VH_INSTANTIATE(CreateScopeArgs)
VH_INSTANTIATE(UpdateScopeArgs)
VH_INSTANTIATE(RevokeScopeArgs)
VH_INSTANTIATE(KillSwitchArgs)
VH_INSTANTIATE(AccountPublic)
VH_INSTANTIATE(WalletPublic)
VH_INSTANTIATE(VaultStatus)
VH_INSTANTIATE(VaultPayload)
VH_INSTANTIATE(UnlockResult)
VH_INSTANTIATE(LoadResult)
VH_INSTANTIATE(WalletResult)
VH_INSTANTIATE(MnemonicResult)
VH_INSTANTIATE(ExportResult)
VH_INSTANTIATE(AddressPreview)
VH_INSTANTIATE(PreviewResult)
VH_INSTANTIATE(SignResult)
VH_INSTANTIATE(IngestResult)
VH_INSTANTIATE(CreatedScope)
VH_INSTANTIATE(ScopeView)
VH_INSTANTIATE(AutoStakeStatus)

#undef VH_INSTANTIATE

tl::expected<std::uint16_t, std::string> read_port(const nlohmann::json& payload) {
  // A payload that is not an object gets the same message as an object without the key.
  if (!payload.is_object()) return Err(std::string("missing required key `port`"));
  const auto it = payload.find("port");
  if (it == payload.end()) return Err(std::string("missing required key `port`"));
  std::uint16_t port = 0;
  // The u16 reader sets the range: 65536 gives "invalid value: integer `65536`, expected u16", and
  // the string "8080" is refused by type. Port 0 is accepted.
  if (auto err = read_value(*it, port)) return Err(std::move(*err));
  return port;
}

tl::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text) {
  // One set of member names per open object; a name seen twice refuses the document.
  std::vector<std::unordered_set<std::string>> open;
  std::optional<std::string> duplicate;
  // The parser reports names through this callback before the tree merges them, which is the only
  // point where a repeat is visible. Because each object has its own set, {"a":{"a":1}} passes
  // while {"a":1,"a":2} is refused.
  const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key:
        if (!duplicate && !open.empty() &&
            !open.back().insert(parsed.get_ref<const std::string&>()).second) {
          duplicate = "duplicate key `" + parsed.get<std::string>() + "`";
        }
        break;
      default:
        break;
    }
    // Every value is kept. Returning false would only drop that value from the tree, not stop the
    // parse, so a duplicate is remembered and reported afterwards.
    return true;
  };
  json value = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  // Tested before the syntax result, so text that repeats a name and breaks off later is reported
  // as a duplicate. Malformed text, including anything but whitespace after the value, comes back
  // as a discarded value because exceptions are turned off.
  if (duplicate) return Err(std::move(*duplicate));
  if (value.is_discarded()) return Err(std::string("invalid JSON"));
  return value;
}

}  // namespace varnholm::bridge
