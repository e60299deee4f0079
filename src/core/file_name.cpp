#include "core/file_name.h"

#include "core/json_io.h"

namespace tessly {

namespace {

// Bidi controls and invisible format characters: a name holding them reads
// as another name ("photo<RLO>gnp.exe" shows as "photoexe.png") or as none.
bool invisible(char32_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool replaced(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || invisible(c)) return true;
    return std::u32string_view(U"/\\<>:\"|?*").find(c) != std::u32string_view::npos;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most max bytes of text, backed off to a character boundary.
std::string_view head(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    while (max > 0 && continuation(text[max])) --max;
    return text.substr(0, max);
}

// The extension starts at the last dot, unless that dot starts the name.
std::size_t extension_at(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Windows opens the device, not a file, for these names, whatever follows
// the first dot.
bool device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string up;
    for (char c : base) up += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL" || up == "CONIN$" || up == "CONOUT$")
        return true;
    if (up.size() < 4 || (up.compare(0, 3, "COM") != 0 && up.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view digit = std::string_view(up).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') ||
           digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";  // ¹ ² ³
}

void trim_end(std::string& name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// The name cut to max bytes, its extension kept when a character of the
// rest still fits beside it.
std::string cut(std::string_view name, std::size_t max) {
    if (name.size() <= max) return std::string(name);
    const std::size_t at = extension_at(name);
    std::size_t first = 1;
    while (first < at && continuation(name[first])) ++first;
    if (at == name.size() || name.size() - at + first > max) return std::string(head(name, max));
    const std::string_view ext = name.substr(at);
    return std::string(head(name.substr(0, at), max - ext.size())) + std::string(ext);
}

}  // namespace

std::string safe_file_name(std::string_view name, std::string_view fallback, std::size_t max_bytes) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const bool first = pos == 0;
        const char32_t c = json_io::next_code_point(name, pos);
        if (replaced(c) || (first && c == '~')) out += '_';
        else json_io::append_utf8(out, c);
    }
    trim_end(out);
    out = cut(out, max_bytes);
    trim_end(out);  // the cut may end in a blank
    if (out.empty()) out = fallback;
    if (device_name(out)) {
        out = cut("_" + out, max_bytes);
        trim_end(out);
    }
    return out;
}

std::string numbered_file_name(std::string_view safe_name, unsigned n, std::size_t max_bytes) {
    if (n == 0) return std::string(safe_name);
    const std::string mark = " (" + std::to_string(n) + ")";
    std::string_view stem = safe_name.substr(0, extension_at(safe_name));
    std::string_view ext = safe_name.substr(stem.size());
    if (mark.size() + ext.size() >= max_bytes) {
        stem = safe_name;
        ext = {};
    }
    return std::string(head(stem, max_bytes - mark.size() - ext.size())) + mark + std::string(ext);
}

}  // namespace tessly
