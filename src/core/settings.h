#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tessly {

// The per-device client settings. Stored unclamped; readers clamp opacity,
// dock and animation level where they use them.
struct ClientSettings {
    bool show_widget_on_start = false;
    float widget_opacity = 1.0f;
    std::string tts_voice;
    std::string tts_rate;
    std::map<std::string, nlohmann::json> remind;  // local reminder overrides, byte-ordered keys
    bool click_through = true;
    std::int32_t widget_dock = 1;
    std::int32_t widget_anim = 1;
    bool widget_fade = true;
    bool widget_autohide = false;
    double widget_winw = 0.0;
    nlohmann::json widget_layout = nullptr;

    bool operator==(const ClientSettings&) const = default;
};

// Bounds of what a record holds, so one value can never make the file (and
// every start) slow. A member beyond its bound loads as its default; a file
// beyond kMaxSettingsFileBytes is not read at all.
inline constexpr std::size_t kMaxTtsVoiceBytes = 256;
inline constexpr std::size_t kMaxTtsRateBytes = 32;
inline constexpr std::size_t kMaxRemindValueBytes = 1024;  // one override, as compact JSON
inline constexpr std::size_t kMaxRemindBytes = 16 * 1024;  // the whole map, as a compact JSON object
inline constexpr std::size_t kMaxLayoutBytes = 256 * 1024; // the layout, as compact JSON
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// The compact JSON size of a value; nothing when it nests too deep to be stored.
std::optional<std::size_t> compact_json_size(const nlohmann::json& value);

// Every override within kMaxRemindValueBytes and the map within kMaxRemindBytes:
// what the reader keeps and what remind_set may save.
bool remind_within_bounds(const std::map<std::string, nlohmann::json>& remind);

// <roaming app data>/com.orvk.qvl/client-settings.json; creates the folder
// (failures ignored). Nothing when there is no roaming folder.
std::optional<std::filesystem::path> settings_file_path() noexcept;

// Never fails. A member that is unreadable, of the wrong type or beyond its
// bound takes its default and the others keep their values; a file that cannot
// be read at all (not JSON, not an object or array, too large) or anything
// that is not a regular file gives the default record. Each fallback is
// logged once.
ClientSettings load_settings() noexcept;

// Replaces the file as a whole (temporary file, flushed, renamed over the old
// one), so a failed or interrupted save leaves the previous file readable.
// A file that cannot be read at all is first moved aside to
// "client-settings.json.bad". Answers why it failed ("保存设置失败：…").
Status save_settings(const ClientSettings& settings) noexcept;

// The file's text as a record; nothing when the text cannot be read as a
// whole. `fallen_back` receives the names of members that took their default.
std::optional<ClientSettings> parse_settings(std::string_view text, std::vector<std::string>* fallen_back = nullptr);

// Removes temporary files that a save killed part-way left beside the
// settings file (at start; every save does it as well).
void remove_abandoned_settings_temporaries() noexcept;

// The file's text for a record: twelve members, pretty layout, no final line break.
// Empty only when remind or widget_layout nests deeper than the reader accepts.
std::string serialize_settings(const ClientSettings& settings);

// Opacity, dock position and animation level as readers use them. A NaN opacity
// counts as fully opaque.
float clamped_opacity(float opacity);
std::int32_t clamped_dock(std::int32_t dock);
std::int32_t clamped_anim(std::int32_t anim);

}  // namespace tessly
