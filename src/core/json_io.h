#pragma once

// JSON text as the settings file and the page globals need it: a strict reader
// that keeps integer and float literals apart and bounds the nesting depth, and
// writers with exact layout (byte-ordered keys, shortest round-trip floats).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessly::json_io {

// Deepest nesting of arrays and objects, counting the outermost, that is read
// or written. Deeper input is refused rather than risking the stack.
inline constexpr int kMaxDepth = 128;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The code point starting at pos, advancing pos past it; a malformed byte gives
// U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// Reads JSON values from a text. Integer literals become integers (unsigned above
// the signed 64-bit range, a float beyond both), literals with a fraction or an
// exponent become 64-bit floats. Objects keep the last value of a repeated key.
// Every read_* returns nothing on malformed input; the position is then undefined.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skip_whitespace();
    bool at_end() const { return pos_ >= text_.size(); }
    // The next byte, or '\0' at the end.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    // Consumes c when it is next.
    bool accept(char c);

    std::optional<std::string> read_string();
    // depth: the number of arrays and objects already open around this value.
    std::optional<nlohmann::json> read_value(int depth);
    // Passes over one value by the same rules, at any depth and without
    // recursion; false when it is malformed. Tells a value nested too deep
    // to be read apart from text that is no JSON.
    bool skip_value();

private:
    std::optional<nlohmann::json> read_number();
    bool read_literal(std::string_view word);
    bool read_hex4(unsigned& out);

    std::string_view text_;
    std::size_t pos_ = 0;
};

// A whole document: one value with only whitespace around it.
std::optional<nlohmann::json> parse(std::string_view text);

// Deepest nesting taken from a page's call or a file read with nlohmann's
// reader, whose copying and writing recurse once per level. Above kMaxDepth,
// so that an operation refuses a value it cannot store in its own words.
inline constexpr int kMaxInputDepth = 512;

// Whether the arrays and objects of a JSON text nest deeper than max_depth
// (the outermost counts one), strings skipped. One pass without recursion and
// for any text, well-formed or not: it vets text before anything parses,
// copies or forwards it.
bool nests_deeper(std::string_view text, int max_depth = kMaxInputDepth);

// Shortest decimal that reads back as the same value, always with a fraction or
// an exponent ("1.0", "2.5", "1e16", "1.5e-7"). Finite values only.
std::string format_double(double v);
std::string format_float(float v);

// Shortest decimal for a script number: no exponent, a fraction only when the
// value is not whole ("1", "0.85", "0"). Finite values only.
std::string format_script_number(double v);
std::string format_script_number(float v);

// A JSON string literal: quotes, \" \\ \b \f \n \r \t, \u00xx for other control
// characters, everything else as UTF-8 (malformed bytes become U+FFFD).
void write_string(std::string& out, std::string_view s);

// Pretty form: two spaces per level, "{}" and "[]" for empties; level is the
// nesting level of the line the value starts on, depth the containers open
// around it. Objects come out in byte order of their keys. Returns false, with
// out partly written, when the value nests deeper than kMaxDepth.
bool write_pretty(std::string& out, const nlohmann::json& v, int level, int depth);

// The same without any space or line break.
bool write_compact(std::string& out, const nlohmann::json& v, int depth);

}  // namespace tessly::json_io
