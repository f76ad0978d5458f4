// The glue between one command request and one command body: read the argument (the record
// under "args", the top-level "port", or nothing), run the body, write its answer. Used by the
// command table in dispatch.cpp; every handler answers exactly once.
//
// A body is a free function taking its argument record (by reference or by value) and, when it
// needs it, the AppHandle; it returns tl::expected<Result, std::string> (the error is the
// display text answered to the page) or a plain Result when it cannot fail. Result is a record
// of records.h, Null, bool, std::vector<WalletPublic> or std::vector<ScopeView>.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bridge/dispatch.h"
#include "platform/secret.h"
#include "records/records.h"

namespace varnholm::bridge {

// One request on its way through the dispatcher; answers at most once.
class Request {
 public:
  Request(std::string_view name, nlohmann::json& payload, Responder& responder, AppHandle& app)
      : name_(name), payload_(payload), responder_(responder), app_(app) {}

  std::string_view name() const { return name_; }
  const nlohmann::json& payload() const { return payload_; }
  AppHandle& app() { return app_; }
  bool answered() const { return answered_; }

  void fail(std::string text) {
    if (answered_) return;
    answered_ = true;
    responder_.failure(std::move(text));
  }

  // Writes the value with its keys in order and hands the text over; every copy of the text and
  // the tree (a result may carry a phrase) is wiped afterwards.
  void succeed(nlohmann::ordered_json value);

 private:
  std::string_view name_;
  nlohmann::json& payload_;
  Responder& responder_;
  AppHandle& app_;
  bool answered_ = false;
};

namespace detail {

template <typename T>
struct is_expected : std::false_type {};
template <typename T, typename E>
struct is_expected<tl::expected<T, E>> : std::true_type {};

template <typename Result>
void answer(Request& request, Result&& result) {
  using R = std::remove_cvref_t<Result>;
  if constexpr (is_expected<R>::value) {
    if (!result) {
      request.fail(std::string(std::move(result.error())));
      return;
    }
    request.succeed(write_record(*result));
  } else {
    request.succeed(write_record(result));
  }
}

template <typename Args, auto Body>
decltype(auto) call_body(Args& args, AppHandle& app) {
  if constexpr (std::is_invocable_v<decltype(Body), Args&, AppHandle&>) {
    return Body(args, app);
  } else if constexpr (std::is_invocable_v<decltype(Body), Args&&, AppHandle&>) {
    return Body(std::move(args), app);
  } else if constexpr (std::is_invocable_v<decltype(Body), Args&>) {
    return Body(args);
  } else {
    return Body(std::move(args));
  }
}

}  // namespace detail

// A command whose argument record is read from the payload member "args".
template <typename Args, auto Body>
void run_with_args(Request& request) {
  auto args = read_args<Args>(request.payload());
  if (!args) {
    request.fail(arg_error_text("args", request.name(), args.error()));
    return;
  }
  detail::answer(request, detail::call_body<Args, Body>(*args, request.app()));
  // The record (and its secret texts) is released, wiped, when `args` goes out of scope.
}

// A command without argument record: the payload is not read at all.
template <auto Body>
void run_without_args(Request& request) {
  if constexpr (std::is_invocable_v<decltype(Body), AppHandle&>) {
    detail::answer(request, Body(request.app()));
  } else {
    detail::answer(request, Body());
  }
}

// The listener command: one unsigned 16-bit integer from the top-level member "port".
template <auto Body>
void run_with_port(Request& request) {
  const auto port = read_port(request.payload());
  if (!port) {
    request.fail(arg_error_text("port", request.name(), port.error()));
    return;
  }
  detail::answer(request, Body(*port));
}

}  // namespace varnholm::bridge
