#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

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

// <roaming app data>/com.orvk.qvl/client-settings.json; creates the folder
// (failures ignored). Nothing when there is no roaming folder.
std::optional<std::filesystem::path> settings_file_path() noexcept;

// Never fails: a missing, unreadable or invalid file, or anything that is not
// a regular file (a folder, a pipe), gives the default record.
ClientSettings load_settings() noexcept;

// Replaces the file as a whole (temporary file, flushed, renamed over the old
// one), so a failed or interrupted save leaves the previous file readable.
// Answers why it failed ("保存设置失败：…"); callers may ignore it.
Status save_settings(const ClientSettings& settings) noexcept;

// The file's text as a record; nothing when any rule of the format is broken.
std::optional<ClientSettings> parse_settings(std::string_view text);

// The file's text for a record: twelve members, pretty layout, no final line break.
// Empty only when remind or widget_layout nests deeper than the reader accepts.
std::string serialize_settings(const ClientSettings& settings);

// Opacity, dock position and animation level as readers use them. A NaN opacity
// counts as fully opaque.
float clamped_opacity(float opacity);
std::int32_t clamped_dock(std::int32_t dock);
std::int32_t clamped_anim(std::int32_t anim);

}  // namespace tessly
