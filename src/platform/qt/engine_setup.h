#pragma once
// The web engine as the client runs it. Also used by bench/idle's bare view,
// so that the engine alone is measured as the client sets it up.

namespace tessly::qt {
// The language of every page, whatever the system's: the engine's and the
// profile's (Accept-Language, navigator.language).
inline constexpr const char* kPageLocale = "zh-CN";

// Before the application object exists: the engine's switches and, on Linux
// without a GPU, Qt Quick's software renderer. Answers whether the windows
// draw in software.
bool prepare_web_engine();
// Once the application object exists, with prepare_web_engine's answer.
void web_engine_application_built(bool software);
}  // namespace tessly::qt
