/*
 * Builds the script a window runs to get its page globals. build_init_script writes fifteen
 * "window.NAME = value;" statements, joined by single spaces. Texts go through script_quoted and
 * numbers through the script number format. The remind map and the widget layout go through the
 * compact JSON writer with a nesting bound. The one-argument overload loads the current settings
 * first.
 */
#include "shell/page_globals.h"

#include <cmath>

#include "build_config.h"
#include "context/app_context.h"
#include "core/json_io.h"
#include "core/unicode_escape.h"

namespace tessly {
namespace {

void statement(std::string& out, std::string_view name, std::string_view value) {
    // A single space separates statements, so the whole script stays on one line.
    if (!out.empty()) out.push_back(' ');
    out += "window.";
    out += name;
    out += " = ";
    out += value;
    out.push_back(';');
}

std::string remind_json(const std::map<std::string, nlohmann::json>& remind) {
    // Same nesting bound as the settings file, where this object sits one level down.
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : remind) {
        if (!first) out.push_back(',');
        first = false;
        json_io::write_string(out, key);
        out.push_back(':');
        // Any value past the nesting bound turns the whole object into {}, never into a partial
        // object.
        if (!json_io::write_compact(out, value, 2)) return "{}";
    }
    out.push_back('}');
    return out;
}

std::string layout_json(const nlohmann::json& layout) {
    std::string out;
    // A layout the writer refuses becomes null in the page.
    if (!json_io::write_compact(out, layout, 1)) return "null";
    return out;
}

}  // namespace

std::string script_quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        // next_code_point advances pos by one code point, so the switch and the escapes act on
        // whole characters, not on bytes.
        char32_t cp = json_io::next_code_point(text, pos);
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            default: break;
        }
        // NUL included: "\0" before a digit would read as an octal escape.
        if (needs_unicode_escape(cp)) {
            static constexpr char kHex[] = "0123456789abcdef";
            char buf[8];
            int n = 0;
            do {
                buf[n++] = kHex[cp & 0xF];
                cp >>= 4;
            } while (cp != 0);
            out += "\\u{";
            while (n > 0) out.push_back(buf[--n]);
            out.push_back('}');
            continue;
        }
        json_io::append_utf8(out, cp);
    }
    out.push_back('"');
    return out;
}

std::string build_init_script(const ClientSettings& s, bool sound_owner) {
    // No global may be a non-finite number: use what the readers would.
    double winw = std::isfinite(s.widget_winw) ? s.widget_winw : 0.0;

    std::string out;
    statement(out, "__API_BASE__", script_quoted(build::server_base()));
    statement(out, "__WIDGET_OPACITY__", json_io::format_script_number(clamped_opacity(s.widget_opacity)));
    statement(out, "__TTS_VOICE__", script_quoted(s.tts_voice));
    statement(out, "__TTS_RATE__", script_quoted(s.tts_rate));
    statement(out, "__REMIND_LOCAL__", remind_json(s.remind));
    statement(out, "__SOUND_OWNER__", sound_owner ? "true" : "false");
    statement(out, "__CLIENT_VERSION__", script_quoted(kClientVersion));
    statement(out, "__CLIENT_BUILD__", script_quoted(kClientBuild));
    statement(out, "__WIDGET_LAYOUT__", layout_json(s.widget_layout));
    // The scale is always written as 1, whatever the settings hold.
    statement(out, "__WIDGET_SCALE__", json_io::format_script_number(1.0));
    statement(out, "__WIDGET_ANIM__", std::to_string(clamped_anim(s.widget_anim)));
    statement(out, "__WIDGET_DOCK__", std::to_string(clamped_dock(s.widget_dock)));
    statement(out, "__WIDGET_FADE__", s.widget_fade ? "true" : "false");
    statement(out, "__WIDGET_AUTOHIDE__", s.widget_autohide ? "true" : "false");
    statement(out, "__WIDGET_WINW__", json_io::format_script_number(winw));
    return out;
}

std::string build_init_script(bool sound_owner) { return build_init_script(load_settings(), sound_owner); }

}  // namespace tessly
