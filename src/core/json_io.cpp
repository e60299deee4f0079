/*
 * Reads and writes JSON text as nlohmann::json values, with its own strict parser and number
 * formatting, plus the UTF-8 helpers that safe_file_name also uses. parse first rejects text that
 * is not valid UTF-8, then a Reader walks the text by position: read_value recurses into
 * containers up to kMaxDepth and builds the value, while skip_value checks one value's grammar
 * without building it. nests_deeper is a cheap bracket count that parses nothing. The writers emit
 * pretty or compact text using the same depth rule as the reader, and print floats with their
 * shortest round-trip digits.
 */
#include "core/json_io.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

namespace tessly::json_io {
namespace {

using json = nlohmann::json;

// Length of the well-formed UTF-8 sequence at s[0..n), or 0.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n, char32_t& cp) {
    // Reads the lead byte to get the length and the smallest code point that length may encode,
    // then folds in six bits from each continuation byte. Example: E2 82 AC gives 0x2 → 0x82 →
    // 0x20AC, which is three bytes. The caller must pass n ≥ 1.
    unsigned char b = s[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, min = 0x80, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, min = 0x800, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, not read past.
    if (n < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The lead ranges already exclude C0, C1 and F5 and above. This check rejects the rest: the
    // overlong E0 80 80 decodes to 0, which is below 0x800, and ED A0 80 decodes to 0xD800, a
    // surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A float literal that from_chars finds out of range: too large, or so small it is zero?
// Decided by the position of its first significant digit.
bool literal_overflows(std::string_view lit) {
    // Called only after from_chars reports out_of_range for a literal that read_number has already
    // scanned, so a digit always follows "e" and its sign. The result is the decimal exponent of
    // the first significant digit plus the written exponent; above zero means the literal is too
    // large.
    std::size_t i = 0;
    if (lit[i] == '-') ++i;
    std::int64_t magnitude = 0;  // decimal exponent of the first significant digit
    bool found = false;
    std::int64_t int_digits = 0;
    while (i < lit.size() && is_digit(lit[i])) {
        if (!found && lit[i] != '0') found = true;
        if (found) ++int_digits;
        ++i;
    }
    if (found) {
        // Example: "1e400" has one integer digit, so magnitude is 0; adding 400 gives a positive
        // total, so the value is too large.
        magnitude = int_digits - 1;
    } else if (i < lit.size() && lit[i] == '.') {
        ++i;
        std::int64_t zeros = 0;
        while (i < lit.size() && is_digit(lit[i]) && lit[i] == '0') ++zeros, ++i;
        if (i >= lit.size() || !is_digit(lit[i])) return false;  // all zeros
        // Example: "0.001e-400" has two zeros after the point, so magnitude is -3; adding -400
        // gives -403, so the value underflows to zero.
        magnitude = -(zeros + 1);
    } else {
        return false;
    }
    while (i < lit.size() && lit[i] != 'e' && lit[i] != 'E') ++i;
    std::int64_t exp = 0;
    if (i < lit.size()) {
        ++i;
        bool neg = false;
        if (lit[i] == '+' || lit[i] == '-') neg = lit[i++] == '-';
        for (; i < lit.size(); ++i) {
            // Accumulation stops growing past a billion, so a long exponent cannot overflow int64
            // and the sign of the sum still decides.
            if (exp < 1'000'000'000) exp = exp * 10 + (lit[i] - '0');
        }
        if (neg) exp = -exp;
    }
    return magnitude + exp > 0;
}

// Shortest digits and decimal exponent: v = 0.d1d2... * 10^point.
struct Decimal {
    bool negative = false;
    std::string digits;
    // Example: 1234.5 is digits "12345" with point 4, and 0.0015 is digits "15" with point -2.
    int point = 0;
};

template <typename F>
Decimal shortest(F v) {
    char buf[64];
    // Scientific format without a precision yields the shortest digits that read back as the same
    // F. For example, 1234.5 prints as "1.2345e+03".
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    Decimal d;
    std::size_t i = 0;
    if (s[i] == '-') d.negative = true, ++i;
    for (; i < s.size() && s[i] != 'e'; ++i) {
        if (s[i] != '.') d.digits.push_back(s[i]);
    }
    int exp = 0;
    // from_chars takes no leading '+', so that sign is stepped over. A '-' is parsed. point is one
    // more than the scientific exponent.
    std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), exp);
    d.point = exp + 1;
    return d;
}

// Plain positional notation of a Decimal; whole values get ".0" when asked.
std::string positional(const Decimal& d, bool whole_fraction) {
    std::string out;
    if (d.negative) out.push_back('-');
    int n = static_cast<int>(d.digits.size());
    // Example: digits "15" with point -2 gives "0.0015".
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - n), '0');
        if (whole_fraction) out += ".0";
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(d.point));
        out.push_back('.');
        out.append(d.digits, static_cast<std::size_t>(d.point));
    }
    return out;
}

// JSON float text: positional for moderate magnitudes, else d.ddde±x.
template <typename F>
std::string json_float(F v) {
    Decimal d = shortest(v);
    // Positional covers point -4 (about 1e-5) up to 16 integer digits. Whole values get ".0"
    // there, because read_number takes a literal without a point or exponent as an integer.
    // Outside that range, for example, 1.5e-7 (digits "15", point -6) becomes "1.5e-7" and 1e20
    // becomes "1e20".
    if (d.point > -5 && d.point <= 16) return positional(d, true);
    std::string out;
    if (d.negative) out.push_back('-');
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
        out.push_back('.');
        out.append(d.digits, 1);
    }
    out.push_back('e');
    out += std::to_string(d.point - 1);
    return out;
}

void write_number(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::number_integer:
            // Integers read as int64 or uint64 print exactly, without going through double.
            out += std::to_string(v.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            break;
        default: {
            double d = v.get<double>();
            // JSON has no form for these; a reader would see null.
            out += std::isfinite(d) ? json_float(d) : "null";
            break;
        }
    }
}

void write_scalar(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            out += "null";
            break;
        case json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case json::value_t::string:
            write_string(out, v.get_ref<const std::string&>());
            break;
        case json::value_t::binary:
            out += "null";  // never made by the reader
            break;
        default:
            write_number(out, v);
            break;
    }
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

}  // namespace

// The ASCII fast path only skips bytes. Every other byte must start a whole sequence that
// utf8_sequence accepts.
bool is_valid_utf8(std::string_view text) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Fast path over ASCII.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t len = utf8_sequence(p + i, n - i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// A malformed byte consumes exactly one byte and yields U+FFFD, so each call moves pos forward.
// The caller must keep pos below text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    char32_t cp;
    std::size_t len = utf8_sequence(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos, cp);
    if (len == 0) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

// Picks the 1-to-4-byte form from the size of cp, with no range check. For example, 0x20AC gives
// E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// ---- Reader ----

void Reader::skip_whitespace() {
    while (!at_end() && is_json_whitespace(text_[pos_])) ++pos_;
}

// At the end of the text this fails whatever peek returns.
bool Reader::accept(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
}

bool Reader::read_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
}

bool Reader::read_hex4(unsigned& out) {
    // Fails before reading anything when fewer than four characters remain. On a bad digit pos_
    // has already moved, but every caller then gives up.
    if (text_.size() - pos_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        char c = text_[pos_++];
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        out = out * 16 + d;
    }
    return true;
}

// parse has already checked the UTF-8, so bytes of 0x20 and above are copied in runs without
// decoding.
std::optional<std::string> Reader::read_string() {
    if (!accept('"')) return std::nullopt;
    std::string out;
    for (;;) {
        if (at_end()) return std::nullopt;
        // Copy the run up to the next quote, backslash or control character at once.
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        out.append(text_, start, pos_ - start);
        if (at_end()) return std::nullopt;
        char c = text_[pos_++];
        if (c == '"') break;
        if (c != '\\') return std::nullopt;  // raw control character
        if (at_end()) return std::nullopt;
        char e = text_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned u;
                if (!read_hex4(u)) return std::nullopt;
                char32_t cp = u;
                if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;  // lone trailing surrogate
                if (u >= 0xD800 && u <= 0xDBFF) {
                    unsigned low;
                    if (!read_literal("\\u") || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return std::nullopt;
                    cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Scans the JSON number grammar before converting. "-", "1." and "1e" fail. In "01" the scan stops
// after the 0, and the caller then rejects the leftover 1.
std::optional<json> Reader::read_number() {
    std::size_t start = pos_;
    accept('-');
    if (accept('0')) {
        // a leading zero stands alone
    } else if (is_digit(peek()) && !at_end()) {
        while (!at_end() && is_digit(peek())) ++pos_;
    } else {
        return std::nullopt;
    }
    bool integer = true;
    if (accept('.')) {
        integer = false;
        if (at_end() || !is_digit(peek())) return std::nullopt;
        while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (accept('e') || accept('E')) {
        integer = false;
        if (!accept('+')) accept('-');
        if (at_end() || !is_digit(peek())) return std::nullopt;
        while (!at_end() && is_digit(peek())) ++pos_;
    }
    std::string_view lit = text_.substr(start, pos_ - start);
    const char* first = lit.data();
    const char* last = lit.data() + lit.size();
    // Integers try int64 first, then uint64 for non-negative literals. So 2^64
    // (18446744073709551616) and -9223372036854775809 both become doubles.
    if (integer) {
        std::int64_t i;
        if (auto r = std::from_chars(first, last, i); r.ec == std::errc{}) return json(i);
        std::uint64_t u;
        if (lit[0] != '-') {
            if (auto r = std::from_chars(first, last, u); r.ec == std::errc{}) return json(u);
        }
        // Beyond 64 bits: only a float can hold it.
    }
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large for a double has no value; too small is zero.
        if (literal_overflows(lit)) return std::nullopt;
        d = lit[0] == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc{} || r.ptr != last) {
        return std::nullopt;
    }
    return json(d);
}

// depth counts the containers already open. Opening one that would exceed kMaxDepth fails the
// whole read before recursing further.
std::optional<json> Reader::read_value(int depth) {
    switch (peek()) {
        case '{': {
            if (depth + 1 > kMaxDepth) return std::nullopt;
            ++pos_;
            json obj = json::object();
            auto& members = obj.get_ref<json::object_t&>();
            skip_whitespace();
            if (accept('}')) return obj;
            for (;;) {
                skip_whitespace();
                auto key = read_string();
                if (!key) return std::nullopt;
                skip_whitespace();
                if (!accept(':')) return std::nullopt;
                skip_whitespace();
                auto value = read_value(depth + 1);
                if (!value) return std::nullopt;
                // With a duplicate key, the later value replaces the earlier one.
                members.insert_or_assign(std::move(*key), std::move(*value));
                skip_whitespace();
                if (accept(',')) continue;
                if (accept('}')) return obj;
                return std::nullopt;
            }
        }
        case '[': {
            if (depth + 1 > kMaxDepth) return std::nullopt;
            ++pos_;
            json arr = json::array();
            auto& elements = arr.get_ref<json::array_t&>();
            skip_whitespace();
            if (accept(']')) return arr;
            for (;;) {
                skip_whitespace();
                auto value = read_value(depth + 1);
                if (!value) return std::nullopt;
                elements.push_back(std::move(*value));
                skip_whitespace();
                if (accept(',')) continue;
                if (accept(']')) return arr;
                return std::nullopt;
            }
        }
        case '"': {
            auto s = read_string();
            if (!s) return std::nullopt;
            return json(std::move(*s));
        }
        case 't':
            if (read_literal("true")) return json(true);
            return std::nullopt;
        case 'f':
            if (read_literal("false")) return json(false);
            return std::nullopt;
        case 'n':
            if (read_literal("null")) return json(nullptr);
            return std::nullopt;
        default:
            // At the end of the text there is no value. Anything else that is not a container,
            // string or literal goes to the number reader, which rejects it.
            if (at_end()) return std::nullopt;
            return read_number();
    }
}

// Checks the grammar of one value without building it, using an explicit stack of closing brackets
// instead of recursion, so no kMaxDepth applies. Example: for "[1,{}]", ']' is pushed, 1 is read,
// the comma loops back, "{}" closes at once, then ']' pops and the stack is empty.
bool Reader::skip_value() {
    std::vector<char> open;  // the closing bracket of each container around this point
    // After "{" or ",": a member's key and its colon.
    auto key = [this] {
        skip_whitespace();
        if (!read_string()) return false;
        skip_whitespace();
        return accept(':');
    };
    for (;;) {
        skip_whitespace();
        const char c = peek();
        if (c == '{' || c == '[') {
            ++pos_;
            const char close = c == '{' ? '}' : ']';
            skip_whitespace();
            if (!accept(close)) {
                open.push_back(close);
                if (c == '{' && !key()) return false;
                continue;
            }
        } else if (!read_value(0)) {  // a scalar: no depth to count
            return false;
        }
        // A value ended: close what ends here, or go on to the next element.
        for (;;) {
            // An empty stack means the outermost value has ended. Text after it is left for the
            // caller.
            if (open.empty()) return true;
            skip_whitespace();
            if (accept(',')) {
                if (open.back() == '}' && !key()) return false;
                break;
            }
            if (!accept(open.back())) return false;
            open.pop_back();
        }
    }
}

// After the value, only whitespace may remain, so "1 2" fails.
std::optional<json> parse(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    Reader r(text);
    r.skip_whitespace();
    auto v = r.read_value(0);
    if (!v) return std::nullopt;
    r.skip_whitespace();
    if (!r.at_end()) return std::nullopt;
    return v;
}

// Counts bracket depth outside strings and reports as soon as it passes max_depth. Example:
// "[[1]]" with max_depth 1 is true at the second '['. The text is not validated.
bool nests_deeper(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The escaped character is stepped over, so \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// ---- Writers ----

std::string format_double(double v) { return json_float(v); }
// Uses float's own shortest digits, so 0.1f prints as "0.1" rather than the digits of its double
// value.
std::string format_float(float v) { return json_float(v); }
// Always positional and never with ".0". For example, 3.0 gives "3" and 1e20 gives
// "100000000000000000000".
std::string format_script_number(double v) { return positional(shortest(v), false); }
std::string format_script_number(float v) { return positional(shortest(v), false); }

void write_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            append_utf8(out, next_code_point(s, i));
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// level sets the indent of two spaces per step. depth counts nesting against kMaxDepth.
bool write_pretty(std::string& out, const json& v, int level, int depth) {
    if (v.is_object() || v.is_array()) {
        // This is the same rule read_value applies, so text these writers finish nests no deeper
        // than parse accepts. On false, out keeps what was already appended.
        if (depth + 1 > kMaxDepth) return false;
        bool obj = v.is_object();
        // Empty containers stay on one line as "{}" or "[]".
        if (v.empty()) {
            out += obj ? "{}" : "[]";
            return true;
        }
        out += obj ? "{\n" : "[\n";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            indent(out, level + 1);
            if (obj) {
                write_string(out, it.key());
                out += ": ";
            }
            if (!write_pretty(out, *it, level + 1, depth + 1)) return false;
        }
        out.push_back('\n');
        indent(out, level);
        out.push_back(obj ? '}' : ']');
        return true;
    }
    write_scalar(out, v);
    return true;
}

// Writes the same structure as write_pretty with no whitespace at all, and applies the same depth
// limit.
bool write_compact(std::string& out, const json& v, int depth) {
    if (v.is_object() || v.is_array()) {
        if (depth + 1 > kMaxDepth) return false;
        bool obj = v.is_object();
        out.push_back(obj ? '{' : '[');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.push_back(',');
            first = false;
            if (obj) {
                write_string(out, it.key());
                out.push_back(':');
            }
            if (!write_compact(out, *it, depth + 1)) return false;
        }
        out.push_back(obj ? '}' : ']');
        return true;
    }
    write_scalar(out, v);
    return true;
}

}  // namespace tessly::json_io
