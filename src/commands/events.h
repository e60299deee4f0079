#pragma once
// The `client://` events: how later changes reach open pages. Each send goes
// to the windows of one label; a send happens whether or not the window
// exists or listens, and its result is dropped except where noted.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace tessly::events {

inline constexpr const char* kTts = "client://tts";
inline constexpr const char* kTtsRate = "client://tts-rate";
inline constexpr const char* kRemind = "client://remind";
inline constexpr const char* kWidgetOpacity = "client://widget-opacity";
inline constexpr const char* kWidgetFade = "client://widget-fade";
inline constexpr const char* kWidgetAutohide = "client://widget-autohide";
inline constexpr const char* kWidgetLayout = "client://widget-layout";
inline constexpr const char* kAnim = "client://anim";
inline constexpr const char* kWinw = "client://winw";
inline constexpr const char* kFullscreen = "client://fullscreen";
inline constexpr const char* kTestVoice = "client://test-voice";
inline constexpr const char* kTestRemind = "client://test-remind";
inline constexpr const char* kClearReminders = "client://clear-reminders";
inline constexpr const char* kRemindFlowTest = "client://remind-flow-test";

// One event to one label, by payload kind.
Status emit_text_to(App& app, const std::string& label, const char* event, const std::string& text);
Status emit_remind_to(App& app, const std::string& label, const std::map<std::string, nlohmann::json>& remind);
Status emit_flag_to(App& app, const std::string& label, const char* event, bool on);
Status emit_null_to(App& app, const std::string& label, const char* event);
// Always to `widget`.
Status emit_widget_layout(App& app, const nlohmann::json& layout);
Status emit_anim_level(App& app, int level);
Status emit_opacity(App& app, float opacity);
Status emit_winw(App& app, double width);

// The payload of `client://winw`: the width with a fraction (1920.0), or
// null when it is not finite.
std::string winw_event(double width);

// The menu's sends: full screen to `main`; the voice test (`test-remind` to
// the widget, then `test-voice` to main, logged); clearing reminders (main,
// then widget); the reminder-flow test (main, logged, then widget).
void send_fullscreen(App& app, bool on);
void send_voice_test(App& app);
void send_clear_reminders(App& app);
void send_remind_flow_test(App& app);

}  // namespace tessly::events
