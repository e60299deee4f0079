/*
 * Reads and writes the per-device client settings as a JSON file. parse_settings accepts either an
 * object keyed by field name or an array that gives the values in kFields order. Each value goes
 * through read_field, which applies that field's type rule. A malformed, repeated or surplus
 * value, or any text after the closing bracket, rejects the whole text rather than keeping part of
 * it. serialize_settings always writes the object form with all twelve members in kFields order.
 * load_settings and save_settings join these to settings_file_path, turning every failure or
 * exception into the default record or an error status.
 */
#include "shell/settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/known_folders.h"
#include "shell/atomic_file.h"
#include "shell/json_io.h"

namespace tessly {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Joined to the app's folder in settings_file_path.
constexpr const char* kFileName = "client-settings.json";

// Field names in declaration order; the array form and the file use this order.
constexpr std::array<std::string_view, 12> kFields = {
    "show_widget_on_start", "widget_opacity", "tts_voice",   "tts_rate",    "remind",          "click_through",
    "widget_dock",          "widget_anim",    "widget_fade", "widget_autohide", "widget_winw", "widget_layout",
};

// Takes only JSON integers that fit 32 bits. For example, 2147483647 passes, 2147483648 (kept as
// unsigned) gives nothing, -5 takes the signed branch and gives -5, and 1.0 (a float) gives
// nothing. Unsigned values need only the upper check.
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

// Takes any JSON number, integer or fraction. For example, the integer 16777217 read as float
// becomes 16777216 in a single conversion.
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
    // read_field switches on these, so their order must match kFields exactly.
    kShowWidgetOnStart, kWidgetOpacity, kTtsVoice, kTtsRate, kRemind, kClickThrough,
    kWidgetDock, kWidgetAnim, kWidgetFade, kWidgetAutohide, kWidgetWinw, kWidgetLayout,
};

// On a type mismatch the field keeps its value, and the caller then rejects the whole parse.
bool set_bool(const json& v, bool& field) {
    if (!v.is_boolean()) return false;
    field = v.get<bool>();
    return true;
}

// Takes a non-const value so the string is moved out of the freshly read value instead of copied.
bool set_text(json& v, std::string& field) {
    if (!v.is_string()) return false;
    field = std::move(v.get_ref<std::string&>());
    return true;
}

bool set_int32(const json& v, std::int32_t& field) {
    auto i = as_int32(v);
    if (!i) return false;
    field = *i;
    return true;
}

// Reads the value of field `index` into s; false when it breaks the field's type rule.
bool read_field(json_io::Reader& r, std::size_t index, ClientSettings& s) {
    // A value that does not parse fails the field before its type is looked at.
    auto v = r.read_value(1);
    if (!v) return false;
    switch (index) {
        case kShowWidgetOnStart: return set_bool(*v, s.show_widget_on_start);
        case kTtsVoice: return set_text(*v, s.tts_voice);
        case kTtsRate: return set_text(*v, s.tts_rate);
        case kClickThrough: return set_bool(*v, s.click_through);
        case kWidgetDock: return set_int32(*v, s.widget_dock);
        case kWidgetAnim: return set_int32(*v, s.widget_anim);
        case kWidgetFade: return set_bool(*v, s.widget_fade);
        case kWidgetAutohide: return set_bool(*v, s.widget_autohide);
        case kWidgetOpacity: {
            auto f = as_float<float>(*v);
            if (!f) return false;
            s.widget_opacity = *f;  // beyond the 32-bit range this is an infinity
            return true;
        }
        case kWidgetWinw: {
            auto d = as_float<double>(*v);
            if (!d) return false;
            s.widget_winw = *d;
            return true;
        }
        // Only an object is accepted. Its members are moved into the map, so the map's own byte
        // order of keys decides their order, not the file's.
        case kRemind: {
            if (!v->is_object()) return false;
            auto& members = v->get_ref<json::object_t&>();
            s.remind = std::map<std::string, json>(std::make_move_iterator(members.begin()),
                                                   std::make_move_iterator(members.end()));
            return true;
        }
        // Only kWidgetLayout reaches here, since every other index has its own case.
        default:
            s.widget_layout = std::move(*v);  // any value, null included
            return true;
    }
}

// The caller has already seen '{', so accept only consumes it. An empty object, or any field left
// out, leaves those fields at their defaults. A trailing comma fails because '}' is not a string
// key.
bool read_object_form(json_io::Reader& r, ClientSettings& s) {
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
            if (!r.read_value(1)) return false;  // unknown members must still be well-formed
        } else {
            auto index = static_cast<std::size_t>(it - kFields.begin());
            // A known key given twice, such as two "tts_rate" members, rejects the text. Unknown
            // keys may repeat.
            if (seen[index]) return false;
            seen[index] = true;
            if (!read_field(r, index, s)) return false;
        }
        r.skip_whitespace();
        if (r.accept(',')) continue;
        // After a member, anything other than ',' or the closing '}' fails.
        return r.accept('}');
    }
}

// Position decides the field. A shorter array sets only its leading fields, so [true, 0.5] sets
// show_widget_on_start and widget_opacity and leaves the rest at their defaults.
bool read_array_form(json_io::Reader& r, ClientSettings& s) {
    r.accept('[');
    r.skip_whitespace();
    if (r.accept(']')) return true;
    for (std::size_t index = 0;; ++index) {
        // Reached when a comma follows the twelfth value.
        if (index >= kFields.size()) return false;  // a thirteenth element
        r.skip_whitespace();
        if (!read_field(r, index, s)) return false;
        r.skip_whitespace();
        if (r.accept(',')) continue;
        return r.accept(']');
    }
}

}  // namespace

// Gives values between 0.3 and 1, so 0.1 becomes 0.3 and 2 becomes 1. NaN is checked first because
// std::clamp would hand NaN back unchanged, as both of its comparisons are false.
float clamped_opacity(float opacity) {
    if (std::isnan(opacity)) return 1.0f;
    return std::clamp(opacity, 0.3f, 1.0f);
}

// Gives 0 to 5, so 9 becomes 5 and -1 becomes 0.
std::int32_t clamped_dock(std::int32_t dock) { return std::clamp(dock, 0, 5); }

std::int32_t clamped_anim(std::int32_t anim) { return std::clamp(anim, 0, 2); }

// A failure to create the folder goes into ec and is ignored. The path is still returned, so a
// later read or replace fails there instead. The catch keeps the function noexcept.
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

// The whole text must be valid UTF-8 first. Only an object or an array may stand at the top; any
// other first character gives nothing.
std::optional<ClientSettings> parse_settings(std::string_view text) {
    if (!json_io::is_valid_utf8(text)) return std::nullopt;
    json_io::Reader r(text);
    r.skip_whitespace();
    ClientSettings s;
    bool ok = false;
    if (r.peek() == '{') {
        ok = read_object_form(r, s);
    } else if (r.peek() == '[') {
        ok = read_array_form(r, s);
    }
    if (!ok) return std::nullopt;
    r.skip_whitespace();
    // Content after the closing bracket, whitespace aside, rejects the text.
    if (!r.at_end()) return std::nullopt;
    return s;
}

std::string serialize_settings(const ClientSettings& s) {
    // Non-finite numbers have no JSON form; store what readers would use instead.
    float opacity = std::isfinite(s.widget_opacity) ? s.widget_opacity : clamped_opacity(s.widget_opacity);
    // An infinite or NaN opacity is written as its clamped value (0.3, or 1 for NaN and
    // +infinity), and a non-finite width is written as 0.0.
    double winw = std::isfinite(s.widget_winw) ? s.widget_winw : 0.0;

    auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    auto quoted = [](std::string_view text) {
        std::string q;
        json_io::write_string(q, text);
        return q;
    };
    // Written by hand to nest inside the outer object: keys at four spaces, the closing brace at
    // two. A failed write_pretty returns empty text, which save_settings takes as too deep.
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

    // Must stay in kFields order, since the loop below pairs values[i] with kFields[i].
    const std::array<std::string, kFields.size()> values = {
        boolean(s.show_widget_on_start), json_io::format_float(opacity), quoted(s.tts_voice),
        quoted(s.tts_rate),              std::move(remind),              boolean(s.click_through),
        std::to_string(s.widget_dock),   std::to_string(s.widget_anim),  boolean(s.widget_fade),
        boolean(s.widget_autohide),      json_io::format_double(winw),   std::move(layout),
    };
    // Ends with "\n}", with no final line break.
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

// A missing folder, an unreadable file, a parse failure or any exception all give the default
// record.
ClientSettings load_settings() noexcept {
    try {
        auto path = settings_file_path();
        if (!path) return {};
        auto text = read_regular_file(*path);
        if (!text) return {};
        return parse_settings(*text).value_or(ClientSettings{});
    } catch (...) {
        return {};
    }
}

// Serializing comes before any write, so a record that cannot be written leaves the old file
// untouched.
Status save_settings(const ClientSettings& settings) noexcept {
    try {
        auto path = settings_file_path();
        if (!path) return error("保存设置失败：没有可用的设置文件夹");
        std::string text = serialize_settings(settings);
        // Could not be read back; keep the file we have.
        if (text.empty()) return error("保存设置失败：设置的嵌套层数过多");
        // The replace failure's reason is appended to the common prefix.
        if (auto st = replace_file_atomically(*path, text); !st) return error("保存设置失败：" + st.error());
        return Status::success();
    } catch (...) {
        return error("保存设置失败");
    }
}

}  // namespace tessly
