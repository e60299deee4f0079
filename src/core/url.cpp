/*
 * Parses an absolute address into a Url in one pass: it trims outer blanks and controls, drops
 * tabs and line breaks, reads the scheme, then the authority's host and port when there is one,
 * and finally the path, query and fragment, each percent-escaped. The special schemes (http,
 * https, ws, wss, ftp, file) lower-case the host, take backslashes as slashes and need a host,
 * except file. The serialized text is rebuilt from the parsed parts.
 */
#include "core/url.h"

#include <cctype>

namespace tessly {
namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters of a host name that no address may hold.
bool forbidden_host_char(unsigned char c) {
    // C0 controls, the blank and DEL count as forbidden.
    if (c <= 0x20 || c == 0x7f) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
    }
    return false;
}

// Escapes each byte as "%" and two upper-case hex digits, so a blank gives "%20" and byte 0xE4
// gives "%E4"; the apostrophe is escaped only when keep_quote is false.
void escape_into(std::string& out, std::string_view part, bool keep_quote) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : part) {
        bool esc = c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' ||
                   (!keep_quote && c == '\'');
        if (esc) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
    // Leading and trailing C0 controls and spaces are not part of an address.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string cleaned;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    std::string_view s = cleaned;

    // The scheme must start with a letter and hold at least one character, so ":x" and "1a:x" both
    // fail.
    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(s[0])))
        return error("relative URL without a base");
    for (char c : s.substr(0, colon))
        if (!is_scheme_char(c)) return error("relative URL without a base");

    Url u;
    u.scheme = lower(s.substr(0, colon));
    std::string_view rest = s.substr(colon + 1);
    bool special = u.scheme == "http" || u.scheme == "https" || u.scheme == "ws" ||
                   u.scheme == "wss" || u.scheme == "ftp" || u.scheme == "file";

    // A special scheme needs only one slash or backslash, so "http:/a.b" and "http:\\a.b" both
    // read host "a.b".
    if (rest.substr(0, 2) == "//" || (special && !rest.empty() && (rest[0] == '/' || rest[0] == '\\'))) {
        // Skip every slash that leads into the authority.
        while (!rest.empty() && (rest[0] == '/' || (special && rest[0] == '\\'))) rest.remove_prefix(1);
        u.has_authority = true;
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#' &&
               !(special && rest[end] == '\\'))
            ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // Everything up to the last "@" is user information and is dropped.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        // When the authority holds a "]", no port is split off and the whole authority is the
        // host.
        if (auto pc = authority.rfind(':'); pc != std::string_view::npos && authority.find(']') == std::string_view::npos) {
            host = authority.substr(0, pc);
            std::string_view port = authority.substr(pc + 1);
            if (!port.empty()) {
                long v = 0;
                // The bound is checked after each digit, so v cannot overflow; "65536" fails on
                // its last digit, and "a:" keeps no port.
                for (char c : port) {
                    if (!std::isdigit(static_cast<unsigned char>(c))) return error("invalid port number");
                    v = v * 10 + (c - '0');
                    if (v > 65535) return error("invalid port number");
                }
                u.port = static_cast<int>(v);
            }
        }
        if (host.empty()) {
            if (special && u.scheme != "file") return error("empty host");
        }
        // A host wrapped in "[" and "]" skips the character check.
        for (unsigned char c : host)
            if (forbidden_host_char(c) && !(host.front() == '[' && host.back() == ']'))
                return error("invalid domain character");
        u.host = special ? lower(host) : std::string(host);
        if ((u.scheme == "http" && u.port == 80) || (u.scheme == "https" && u.port == 443)) u.port.reset();
    } else if (special) {
        return error("empty host");
    }

    std::size_t qpos = rest.find('?');
    std::size_t hpos = rest.find('#');
    // A "?" after the "#" belongs to the fragment, not the query.
    if (hpos != std::string_view::npos && qpos != std::string_view::npos && qpos > hpos) qpos = std::string_view::npos;
    std::size_t path_end = std::min(qpos, hpos);
    std::string path(rest.substr(0, path_end == std::string_view::npos ? rest.size() : path_end));
    if (special)
        for (char& c : path)
            if (c == '\\') c = '/';
    if (u.has_authority && path.empty()) path = "/";
    escape_into(u.path, path, true);
    if (qpos != std::string_view::npos) {
        std::size_t qend = hpos == std::string_view::npos ? rest.size() : hpos;
        std::string q;
        // The apostrophe stays as it is in the query only for schemes that are not special.
        escape_into(q, rest.substr(qpos + 1, qend - qpos - 1), !special);
        u.query = q;
    }
    if (hpos != std::string_view::npos) {
        std::string f;
        escape_into(f, rest.substr(hpos + 1), true);
        u.fragment = f;
    }

    u.serialized = u.scheme + ":";
    if (u.has_authority) {
        u.serialized += "//" + u.host;
        if (u.port) u.serialized += ":" + std::to_string(*u.port);
    }
    u.serialized += u.path;
    if (u.query) u.serialized += "?" + *u.query;
    if (u.fragment) u.serialized += "#" + *u.fragment;
    return u;
}

}  // namespace tessly
