#pragma once
// The nineteen client actions: how pages change this device's settings and
// reach the widget, notification, log-folder and start-at-log-on operations.
// A saving action loads the settings afresh, sets one field, saves the whole
// record, applies the change, logs one line and answers a fresh ClientState.
// When the save fails it logs and answers the save's error and applies and
// sends nothing; a value beyond its bound is refused before anything happens.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "core/settings.h"  // the bounds of the values an action saves

namespace tessly {

// `value` is null when the call carried none. Answers ClientState, or the
// action's error text (then nothing after the failing step happened).
Result<nlohmann::json> client_action(App& app, const std::string& action, const nlohmann::json* value);

// How actions read their value; a value that does not fit takes the default.
namespace value_rule {
// Only the JSON literal true is on.
bool flag(const nlohmann::json* v);
// A JSON string, else "".
std::string text(const nlohmann::json* v);
// An integer literal within the signed 64-bit range (2.0 is not one).
std::optional<std::int64_t> whole(const nlohmann::json* v);
// A non-negative integer literal, else 0.
std::uint64_t index(const nlohmann::json* v);
// Any JSON number.
std::optional<double> number(const nlohmann::json* v);
}  // namespace value_rule

// The keys a local reminder override may have ("after" is not one).
bool is_remind_key(const std::string& key);

}  // namespace tessly
