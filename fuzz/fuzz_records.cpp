// Outside JSON (the page's payloads, the wallet file's records) through every record reader.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"
#include "records/records.h"

using namespace varnholm::bridge;
using nlohmann::json;

namespace {

// What a reader accepts, its writer writes back to the same record.
template <typename R>
void round_trip(const json& v) {
  auto r = read_record<R>(v);
  if (!r) return;
  const json again = json::parse(write_record(*r).dump());
  auto back = read_record<R>(again);
  if (!back || !(*back == *r)) std::abort();
}

class NullResponder : public Responder {
 public:
  int answers = 0;
  void success(json) override { ++answers; }
  void success_text(const std::string&) override { ++answers; }
  void failure(std::string) override { ++answers; }
};

using Reader = void (*)(const json&);

template <typename R>
void read_one(const json& v) {
  (void)read_record<R>(v);
  (void)read_args<R>(v);
}

void dispatch_own(const json& v) {
  // The dispatcher's own commands: exactly one answer whatever the payload, payload wiped.
  AppHandle app{{"fuzz"}};
  for (const char* name : {"debug_log", "app_launch_is_runner", "clipboard_write_with_autoclear"}) {
    json payload = v;
    NullResponder r;
    if (!dispatch_invoke(name, payload, r, app) || r.answers != 1) std::abort();
    if (!payload.is_null()) std::abort();
  }
}

void caps_round_trip(const json& v) {
  if (auto caps = read_record<ScopeCaps>(v); caps && std::isfinite(caps->max_order_size)) {
    round_trip<ScopeCaps>(v);
  }
}

// The first byte picks one reader, so each input exercises one path in depth.
constexpr Reader kReaders[] = {
    &read_one<DebugLogArgs>,
    &read_one<AutoclearArgs>,
    &read_one<CreateArgs>,
    &read_one<UnlockArgs>,
    &read_one<RememberArgs>,
    &read_one<LoadArgs>,
    &read_one<PersistArgs>,
    &read_one<DuressSetArgs>,
    &read_one<DuressUnlockArgs>,
    &read_one<DuressVerifyArgs>,
    &read_one<GenerateMnemonicArgs>,
    &read_one<CreateBip39Args>,
    &read_one<ImportBip39Args>,
    &read_one<ImportXrplSeedArgs>,
    &read_one<PreviewAddressesArgs>,
    &read_one<SignArgs>,
    &read_one<RenameArgs>,
    &read_one<DeleteArgs>,
    &read_one<ExportArgs>,
    &read_one<ChangePasswordArgs>,
    &read_one<SetAutoStakeArgs>,
    &read_one<CreateScopeArgs>,
    &read_one<UpdateScopeArgs>,
    &read_one<RevokeScopeArgs>,
    &read_one<KillSwitchArgs>,
    [](const json& v) { (void)read_port(v); },
    &round_trip<WalletPublic>,
    &round_trip<AccountPublic>,
    &caps_round_trip,
    &dispatch_own,
};

// Nesting depth of a tree, without recursion.
int depth_of(const json& root) {
  int max_depth = 0;
  std::vector<std::pair<const json*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (v->is_structured()) {
      max_depth = std::max(max_depth, d + 1);
      for (const auto& child : *v) todo.emplace_back(&child, d + 1);
    }
  }
  return max_depth;
}

// The secret-safe request reader must agree with nlohmann's parser (up to its depth limit).
void compare_request_reader(std::string_view text, const json& plain) {
  json mine = parse_request_json(text);
  if (plain.is_discarded()) {
    if (!mine.is_discarded()) std::abort();
    return;
  }
  if (mine.is_discarded()) {
    // Allowed: deeper than the limit, or bytes after a NUL (which the plain parser takes as the
    // end of the text and this reader refuses).
    if (depth_of(plain) <= 512 && text.find('\0') == std::string_view::npos) std::abort();
    return;
  }
  if (mine != plain) std::abort();
  wipe_json(mine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Reader reader = kReaders[data[0] % std::size(kReaders)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  json v = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  compare_request_reader(text, v);

  auto strict = parse_json_strict(text);
  if (strict && (v.is_discarded() || *strict != v)) std::abort();
  if (v.is_discarded()) return 0;

  reader(v);
  wipe_json(v);
  if (!v.is_null()) std::abort();
  return 0;
}
