#include "core/settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>

#include "core/known_folders.h"
#include "core/atomic_file.h"
#include "core/json_io.h"
#include "core/log.h"

namespace tessly {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kFileName = "client-settings.json";

// Field names in declaration order; the array form and the file use this order.
constexpr std::array<std::string_view, 12> kFields = {
    "show_widget_on_start", "widget_opacity", "tts_voice",   "tts_rate",    "remind",          "click_through",
    "widget_dock",          "widget_anim",    "widget_fade", "widget_autohide", "widget_winw", "widget_layout",
};

std::optional<std::int32_t> as_int32(const json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
        return static_cast<std::int32_t>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(i);
    }
    return std::nullopt;  // a fraction or exponent is not an integer literal
}

template <typename F>
std::optional<F> as_float(const json& v) {
    // Integers convert straight to the target width, so a 32-bit value is rounded once.
    if (v.is_number_unsigned()) return static_cast<F>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<F>(v.get<std::int64_t>());
    if (v.is_number_float()) return static_cast<F>(v.get<double>());
    return std::nullopt;
}

// Positions in kFields.
enum Field : std::size_t {
    kShowWidgetOnStart, kWidgetOpacity, kTtsVoice, kTtsRate, kRemind, kClickThrough,
    kWidgetDock, kWidgetAnim, kWidgetFade, kWidgetAutohide, kWidgetWinw, kWidgetLayout,
};

// What reading one member gave: its value, a value that breaks the member's
// type or bound (the member alone takes its default), or text that is no JSON
// at all (the whole file is unreadable).
enum class Read { kOk, kWrong, kMalformed };

Read set_bool(const json& v, bool& field) {
    if (!v.is_boolean()) return Read::kWrong;
    field = v.get<bool>();
    return Read::kOk;
}

Read set_text(json& v, std::string& field, std::size_t max_bytes) {
    if (!v.is_string() || v.get_ref<const std::string&>().size() > max_bytes) return Read::kWrong;
    field = std::move(v.get_ref<std::string&>());
    return Read::kOk;
}

Read set_int32(const json& v, std::int32_t& field) {
    auto i = as_int32(v);
    if (!i) return Read::kWrong;
    field = *i;
    return Read::kOk;
}

// Puts the default of field `index` back.
void reset_field(std::size_t index, ClientSettings& s) {
    const ClientSettings d;
    switch (index) {
        case kShowWidgetOnStart: s.show_widget_on_start = d.show_widget_on_start; break;
        case kWidgetOpacity: s.widget_opacity = d.widget_opacity; break;
        case kTtsVoice: s.tts_voice = d.tts_voice; break;
        case kTtsRate: s.tts_rate = d.tts_rate; break;
        case kRemind: s.remind = d.remind; break;
        case kClickThrough: s.click_through = d.click_through; break;
        case kWidgetDock: s.widget_dock = d.widget_dock; break;
        case kWidgetAnim: s.widget_anim = d.widget_anim; break;
        case kWidgetFade: s.widget_fade = d.widget_fade; break;
        case kWidgetAutohide: s.widget_autohide = d.widget_autohide; break;
        case kWidgetWinw: s.widget_winw = d.widget_winw; break;
        default: s.widget_layout = d.widget_layout; break;
    }
}

// Reads the value of field `index` into s.
Read read_field(json_io::Reader& r, std::size_t index, ClientSettings& s) {
    const json_io::Reader start = r;
    auto v = r.read_value(1);
    if (!v) {
        // Well-formed but nested deeper than a value is kept: this member's fault alone.
        r = start;
        return r.skip_value() ? Read::kWrong : Read::kMalformed;
    }
    switch (index) {
        case kShowWidgetOnStart: return set_bool(*v, s.show_widget_on_start);
        case kTtsVoice: return set_text(*v, s.tts_voice, kMaxTtsVoiceBytes);
        case kTtsRate: return set_text(*v, s.tts_rate, kMaxTtsRateBytes);
        case kClickThrough: return set_bool(*v, s.click_through);
        case kWidgetDock: return set_int32(*v, s.widget_dock);
        case kWidgetAnim: return set_int32(*v, s.widget_anim);
        case kWidgetFade: return set_bool(*v, s.widget_fade);
        case kWidgetAutohide: return set_bool(*v, s.widget_autohide);
        case kWidgetOpacity: {
            auto f = as_float<float>(*v);
            if (!f) return Read::kWrong;
            s.widget_opacity = *f;  // beyond the 32-bit range this is an infinity
            return Read::kOk;
        }
        case kWidgetWinw: {
            auto d = as_float<double>(*v);
            if (!d) return Read::kWrong;
            s.widget_winw = *d;
            return Read::kOk;
        }
        case kRemind: {
            if (!v->is_object()) return Read::kWrong;
            auto& members = v->get_ref<json::object_t&>();
            std::map<std::string, json> remind(std::make_move_iterator(members.begin()),
                                               std::make_move_iterator(members.end()));
            if (!remind_within_bounds(remind)) return Read::kWrong;
            s.remind = std::move(remind);
            return Read::kOk;
        }
        default: {
            auto size = compact_json_size(*v);
            if (!size || *size > kMaxLayoutBytes) return Read::kWrong;
            s.widget_layout = std::move(*v);  // any value, null included
            return Read::kOk;
        }
    }
}

// Reads a member and notes it when it fell back to its default.
bool read_member(json_io::Reader& r, std::size_t index, ClientSettings& s, std::array<bool, kFields.size()>& wrong) {
    switch (read_field(r, index, s)) {
        case Read::kOk: return true;
        case Read::kWrong:
            reset_field(index, s);
            wrong[index] = true;
            return true;
        default: return false;
    }
}

bool read_object_form(json_io::Reader& r, ClientSettings& s, std::array<bool, kFields.size()>& wrong) {
    r.accept('{');
    r.skip_whitespace();
    if (r.accept('}')) return true;
    std::array<bool, kFields.size()> seen{};
    for (;;) {
        r.skip_whitespace();
        auto key = r.read_string();
        if (!key) return false;
        r.skip_whitespace();
        if (!r.accept(':')) return false;
        r.skip_whitespace();
        auto it = std::find(kFields.begin(), kFields.end(), *key);
        if (it == kFields.end()) {
            if (!r.skip_value()) return false;  // unknown members must still be well-formed, at any depth
        } else {
            auto index = static_cast<std::size_t>(it - kFields.begin());
            if (!read_member(r, index, s, wrong)) return false;
            if (seen[index]) {  // given twice: neither value is more right than the other
                reset_field(index, s);
                wrong[index] = true;
            }
            seen[index] = true;
        }
        r.skip_whitespace();
        if (r.accept(',')) continue;
        return r.accept('}');
    }
}

bool read_array_form(json_io::Reader& r, ClientSettings& s, std::array<bool, kFields.size()>& wrong) {
    r.accept('[');
    r.skip_whitespace();
    if (r.accept(']')) return true;
    for (std::size_t index = 0;; ++index) {
        if (index >= kFields.size()) return false;  // a thirteenth element
        r.skip_whitespace();
        if (!read_member(r, index, s, wrong)) return false;
        r.skip_whitespace();
        if (r.accept(',')) continue;
        return r.accept(']');
    }
}

// "….bad", or "….bad.2", "….bad.3"… beside the copies kept before: no
// copy is ever replaced, the first one least of all.
fs::path bad_copy_path(const fs::path& file) {
    fs::path bad = file;
    bad += ".bad";
    std::error_code ec;
    for (unsigned n = 2; fs::exists(fs::symlink_status(bad, ec)); ++n) {
        bad = file;
        bad += ".bad." + std::to_string(n);
    }
    return bad;
}

// Why the file cannot be read at all, or nothing when it can (or is absent).
std::optional<std::string> unreadable_reason(const fs::path& file, std::optional<ClientSettings>* loaded,
                                             std::vector<std::string>* fallen_back) {
    std::error_code ec;
    // Judged before reading, so an oversized file costs no time.
    const auto size = fs::file_size(file, ec);
    if (!ec && fs::is_regular_file(file, ec) && size > kMaxSettingsFileBytes) return "超过 1 MiB";
    auto text = read_regular_file(file);
    if (!text) return std::nullopt;  // missing or no regular file: nothing to keep
    if (text->size() > kMaxSettingsFileBytes) return "超过 1 MiB";
    auto s = parse_settings(*text, fallen_back);
    if (!s) return "不是可读的设置 JSON";
    if (loaded) *loaded = std::move(s);
    return std::nullopt;
}

// Each fallback is logged once, not at every one of the many loads.
void log_fallback_once(const std::string& message) {
    static std::mutex mutex;
    static std::string last;
    std::lock_guard lock(mutex);
    if (message == last) return;
    last = message;
    if (!message.empty()) append_log(message);
}

}  // namespace

float clamped_opacity(float opacity) {
    if (std::isnan(opacity)) return 1.0f;
    return std::clamp(opacity, 0.3f, 1.0f);
}

std::int32_t clamped_dock(std::int32_t dock) { return std::clamp(dock, 0, 5); }

std::int32_t clamped_anim(std::int32_t anim) { return std::clamp(anim, 0, 2); }

std::optional<fs::path> settings_file_path() noexcept {
    try {
        auto roaming = roaming_app_data_dir();
        if (!roaming) return std::nullopt;
        fs::path dir = *roaming / kAppIdentifier;
        std::error_code ec;
        fs::create_directories(dir, ec);
        return dir / kFileName;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::size_t> compact_json_size(const json& value) {
    std::string text;
    if (!json_io::write_compact(text, value, 1)) return std::nullopt;
    return text.size();
}

bool remind_within_bounds(const std::map<std::string, json>& remind) {
    std::size_t total = 2;  // {}
    for (const auto& [key, value] : remind) {
        auto size = compact_json_size(value);
        if (!size || *size > kMaxRemindValueBytes) return false;
        total += key.size() + 4 + *size;  // "key":value,
    }
    return total <= kMaxRemindBytes;
}

std::optional<ClientSettings> parse_settings(std::string_view text, std::vector<std::string>* fallen_back) {
    if (text.size() > kMaxSettingsFileBytes || !json_io::is_valid_utf8(text)) return std::nullopt;
    json_io::Reader r(text);
    r.skip_whitespace();
    ClientSettings s;
    std::array<bool, kFields.size()> wrong{};
    bool ok = false;
    if (r.peek() == '{') {
        ok = read_object_form(r, s, wrong);
    } else if (r.peek() == '[') {
        ok = read_array_form(r, s, wrong);
    }
    if (!ok) return std::nullopt;
    r.skip_whitespace();
    if (!r.at_end()) return std::nullopt;
    if (fallen_back)
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (wrong[i]) fallen_back->emplace_back(kFields[i]);
    return s;
}

std::string serialize_settings(const ClientSettings& s) {
    // Non-finite numbers have no JSON form; store what readers would use instead.
    float opacity = std::isfinite(s.widget_opacity) ? s.widget_opacity : clamped_opacity(s.widget_opacity);
    double winw = std::isfinite(s.widget_winw) ? s.widget_winw : 0.0;

    auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    auto quoted = [](std::string_view text) {
        std::string q;
        json_io::write_string(q, text);
        return q;
    };
    std::string remind = "{}";
    if (!s.remind.empty()) {
        remind = "{\n";
        bool first = true;
        for (const auto& [key, value] : s.remind) {
            if (!first) remind += ",\n";
            first = false;
            remind += "    ";
            json_io::write_string(remind, key);
            remind += ": ";
            if (!json_io::write_pretty(remind, value, 2, 2)) return {};
        }
        remind += "\n  }";
    }
    std::string layout;
    if (!json_io::write_pretty(layout, s.widget_layout, 1, 1)) return {};

    const std::array<std::string, kFields.size()> values = {
        boolean(s.show_widget_on_start), json_io::format_float(opacity), quoted(s.tts_voice),
        quoted(s.tts_rate),              std::move(remind),              boolean(s.click_through),
        std::to_string(s.widget_dock),   std::to_string(s.widget_anim),  boolean(s.widget_fade),
        boolean(s.widget_autohide),      json_io::format_double(winw),   std::move(layout),
    };
    std::string out = "{\n";
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (i > 0) out += ",\n";
        out += "  ";
        json_io::write_string(out, kFields[i]);
        out += ": ";
        out += values[i];
    }
    out += "\n}";
    return out;
}

ClientSettings load_settings() noexcept {
    try {
        auto path = settings_file_path();
        if (!path) return {};
        std::optional<ClientSettings> loaded;
        std::vector<std::string> fallen_back;
        if (auto why = unreadable_reason(*path, &loaded, &fallen_back)) {
            log_fallback_once("设置文件无法读取（" + *why + "），全部设置改用默认值：" + path_text(*path));
            return {};
        }
        if (fallen_back.empty()) {
            log_fallback_once("");
        } else {
            std::string names;
            for (const auto& name : fallen_back) names += (names.empty() ? "" : "、") + name;
            log_fallback_once("设置项无法读取，已改用默认值：" + names);
        }
        return loaded.value_or(ClientSettings{});
    } catch (...) {
        return {};
    }
}

Status save_settings(const ClientSettings& settings) noexcept {
    try {
        auto path = settings_file_path();
        if (!path) return error("保存设置失败：没有可用的设置文件夹");
        std::string text = serialize_settings(settings);
        // Could not be read back; keep the file we have.
        if (text.empty()) return error("保存设置失败：设置的嵌套层数过多");
        // Never written beyond what a load reads back.
        if (text.size() > kMaxSettingsFileBytes) return error("保存设置失败：设置文件将超过 1 MiB");
        // A file that loads as defaults may still hold what the user wants back.
        if (unreadable_reason(*path, nullptr, nullptr)) {
            const fs::path bad = bad_copy_path(*path);
            if (auto st = move_file_over(*path, bad); !st)
                return error("保存设置失败：无法另存无法读取的设置文件：" + st.error());
            append_log("无法读取的设置文件已另存为 " + path_text(bad));
        }
        if (auto st = replace_file_atomically(*path, text); !st) return error("保存设置失败：" + st.error());
        return Status::success();
    } catch (...) {
        return error("保存设置失败");
    }
}

void remove_abandoned_settings_temporaries() noexcept {
    try {
        // No save of this process is under way yet, so a short age suffices.
        if (auto path = settings_file_path()) remove_abandoned_temporaries(*path, kStartupTemporaryAge);
    } catch (...) {
    }
}

}  // namespace tessly
