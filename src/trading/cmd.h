// The trading-bot scope commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "records/records.h"
#include "trading/scopes.h"

namespace varnholm::trading {

template <typename T>
using Answer = tl::expected<T, std::string>;

// The fixed refusal of the listener command (79 characters).
extern const std::string kListenerRefusal;

// A scope's view at a given time (window counts over its sign records).
bridge::ScopeView scope_view(const TradingScope& scope, std::int64_t now);

Answer<std::vector<bridge::ScopeView>> cmd_trading_bot_list_scopes();
Answer<bridge::CreatedScope> cmd_trading_bot_create_scope(const bridge::CreateScopeArgs& args);
Answer<bridge::Null> cmd_trading_bot_revoke_scope(const bridge::RevokeScopeArgs& args);
Answer<bridge::Null> cmd_trading_bot_update_scope(const bridge::UpdateScopeArgs& args);
Answer<bridge::Null> cmd_trading_bot_set_kill_switch(const bridge::KillSwitchArgs& args);
Answer<bridge::Null> cmd_trading_bot_start_listener(std::uint16_t port);

}  // namespace varnholm::trading
