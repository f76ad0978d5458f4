// A JSON reader for request text that may carry passwords and phrases. It accepts what
// nlohmann::json::parse accepts (RFC 8259, a leading byte-order mark skipped, the last of
// repeated members kept) and builds the same tree through the wiping reader, so parsing leaves
// no copy of a secret in freed memory.
#include "bridge/dispatch.h"
#include "records/json_parse.h"

namespace varnholm::bridge {

nlohmann::json parse_request_json(std::string_view text) noexcept {
  static constexpr JsonPolicy kRequestPolicy{
      .max_depth = 512,
      .refuse_duplicate_keys = false,
      .skip_byte_order_mark = true,
      .refuse_infinite_numbers = true,
  };
  try {
    if (auto tree = parse_json_wiping(text, kRequestPolicy)) return std::move(*tree);
  } catch (...) {
  }
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace varnholm::bridge
