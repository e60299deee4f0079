#pragma once
#include <QString>
#include <string>

namespace tessly::qt {

// `window.__TESSLY__` for the main frame of local-origin documents: defined
// synchronously at document start, calls queued until the channel is up.
QString page_api_script(const QString& label, const QString& token);

// Runs in every subframe: removes the channel transport there, so a framed
// page of any origin cannot talk to the bridge.
QString subframe_guard_script();

std::string reply_ok(const std::string& value_json);
std::string reply_error(const std::string& text);

}  // namespace tessly::qt
