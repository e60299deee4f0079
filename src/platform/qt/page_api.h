#pragma once
#include <QString>
#include <string>

namespace tessly::qt {

// The isolated world the web channel lives in: page scripts never see its
// transport.
inline constexpr unsigned kBridgeWorld = 2;  // QWebEngineScript::UserWorld

// The engine's garbage collector, exposed to scripts under this name
// (`--js-flags=--expose-gc-as=`) for the host's collections (QtHost).
inline constexpr char kCollectGarbage[] = "__tesslyCollectGarbage";

// The bridge's end in that world: for local-origin documents (main frame)
// it passes the page API's calls to the window's bridge object with the
// window's token and hands answers and events back to the main world.
QString bridge_script(const QString& token);

// `window.__TESSLY__` for the main frame of local-origin documents: defined
// synchronously at document start, calls queued until the bridge is up.
QString page_api_script(const QString& label);

// Runs in every subframe of the bridge's world: removes the channel
// transport there, so a framed page's world never holds it.
QString subframe_guard_script();

// fetch() of local-origin addresses for local documents (every frame).
QString local_fetch_script();

std::string reply_ok(const std::string& value_json);
std::string reply_error(const std::string& text);

}  // namespace tessly::qt
