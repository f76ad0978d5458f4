// Test-only seam: reads one JSON request per line on stdin and answers one JSON line, so the
// Node differential tests can compare the keys module with independent libraries. Never
// installed; it prints secret keys on purpose, for comparison.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "keys/base58.h"
#include "keys/keys.h"
#include "keys_test_util.h"

using namespace varnholm::keys;
using keys_test::hex;
using keys_test::unhex;
using nlohmann::json;

namespace {

json key_json(const DerivedKey& key) {
  return {{"public_key", hex(key.public_key)},
          {"secret_key", hex(key.secret_key.span())},
          {"curve", std::string(curve_name(key.curve))}};
}

json error_json(const KeyError& e) { return {{"error", e.display()}}; }

// Answers one request according to its "op". A failure in the keys module becomes an "error"
// member, while a missing or wrongly typed field makes the JSON library throw, which main turns
// into an answer.
json handle(const json& req) {
  const std::string op = req.at("op");
  if (op == "from_entropy") {
    auto r = mnemonic_from_entropy(unhex(req.at("entropy").get<std::string>()));
    return r ? json{{"phrase", std::string(r->view())}} : error_json(r.error());
  }
  if (op == "new_mnemonic") {
    auto r = new_mnemonic(req.at("words").get<unsigned>());
    return r ? json{{"phrase", std::string(r->view())}} : json{{"error", r.error().text}};
  }
  if (op == "seed") {
    auto r = mnemonic_to_seed(req.at("phrase").get<std::string>(),
                              req.value("passphrase", std::string()));
    return r ? json{{"seed", hex(r->span())}} : error_json(r.error());
  }
  if (op == "derive") {
    auto r =
        derive_keypair(req.at("phrase").get<std::string>(), req.value("passphrase", std::string()),
                       req.at("path").get<std::string>(), req.at("ed25519").get<bool>());
    return r ? key_json(*r) : error_json(r.error());
  }
  if (op == "path_for") {
    // Owns the template text, because the optional passed below is only a view and must not
    // outlive its string. Without a "template" field the module gets nullopt and picks the default
    // path.
    std::optional<std::string> tmpl;
    if (req.contains("template")) tmpl = req.at("template").get<std::string>();
    auto r = derivation_path_for(req.at("chain").get<std::string>(),
                                 req.at("index").get<std::uint32_t>(),
                                 tmpl ? std::optional<std::string_view>(*tmpl) : std::nullopt);
    return r ? json{{"path", r->path}, {"ed25519", r->ed25519}} : json{{"error", r.error().text}};
  }
  if (op == "family") {
    // Normalising first lets the text be Secret Numbers as well as a family seed. The answer
    // carries the normalised seed, so the caller can compare that step too.
    auto normal = normalize_xrpl_secret(req.at("text").get<std::string>());
    if (!normal) return error_json(normal.error());
    auto r = keypair_from_family_seed(normal->view());
    if (!r) return error_json(r.error());
    json out = key_json(*r);
    out["seed"] = std::string(normal->view());
    return out;
  }
  if (op == "encode_family_seed") {
    return {{"seed",
             std::string(encode_family_seed(unhex(req.at("entropy").get<std::string>())).view())}};
  }
  if (op == "address") {
    auto r = account_address(req.at("chain").get<std::string>(),
                             unhex(req.at("public_key").get<std::string>()));
    return r ? json{{"address", *r}} : error_json(r.error());
  }
  if (op == "sign") {
    const auto mode = parse_sign_mode(req.at("mode").get<std::string>());
    if (!mode) return {{"error", "unknown sign mode"}};
    // The key is read for the curve the mode needs, so a mode and a curve cannot disagree in this
    // operation.
    auto key =
        keypair_from_secret(sign_mode_curve(*mode), unhex(req.at("secret_key").get<std::string>()));
    if (!key) return error_json(key.error());
    auto r = sign_with_mode(*mode, *key, unhex(req.at("bytes").get<std::string>()));
    if (r) return {{"signature", hex(*r)}, {"public_key", hex(key->public_key)}};
    // The error is either a bad argument, passed on as plain text, or a key error with its display
    // text.
    if (auto* args = std::get_if<InvalidArgs>(&r.error())) return {{"error", args->text}};
    return error_json(std::get<KeyError>(r.error()));
  }
  if (op == "sign_family") {
    auto key = keypair_from_family_seed(req.at("seed").get<std::string>());
    if (!key) return error_json(key.error());
    auto r = sign_with_mode(*parse_sign_mode(req.at("mode").get<std::string>()), *key,
                            unhex(req.at("bytes").get<std::string>()));
    // The reason is dropped here. The curve comes from the seed and the mode from the request, so
    // a mismatch of the two also ends up as "failed".
    if (!r) return {{"error", "failed"}};
    return {{"signature", hex(*r)}, {"public_key", hex(key->public_key)}};
  }
  return {{"error", "unknown op " + op}};
}

}  // namespace

int main() {
  std::string line;
  // Answers come in the order of the requests, one for each line, until end of input.
  while (std::getline(std::cin, line)) {
    json out;
    try {
      // Parsing sits inside the try, so a malformed line is answered with an error and the next
      // one is still read.
      out = handle(json::parse(line));
    } catch (const std::exception& e) {
      out = {{"error", std::string("bad request: ") + e.what()}};
    }
    // dump() without indentation escapes newlines in strings, which keeps an answer on one line.
    // The flush is needed because output to a pipe is buffered and the caller may be waiting for
    // this answer before it sends more.
    std::cout << out.dump() << "\n" << std::flush;
  }
  return 0;
}
