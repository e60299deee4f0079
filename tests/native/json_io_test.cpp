/*
 * Tests the JSON text layer: shortest round-tripping number text for doubles, floats and script
 * numbers, a strict reader, a nesting limit shared by reader and writer, a depth measure that
 * scans text without parsing it, and writers that escape minimally and sort keys. Number text is
 * checked against fixed cases and against an oracle built on snprintf and from_chars over random
 * bit patterns. Reader cases write each parsed value back with write_compact, so they also pin the
 * writer's spelling.
 */
#include "core/json_io.h"

#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tessly::json_io {
namespace {

using nlohmann::json;

// Independent oracle: the fewest significant digits printf needs to round-trip.
template <typename F>
int fewest_digits(F v) {
    // Precisions are tried from 1 upward, so the first that reads back equal is the fewest; 17
    // significant digits always suffice for a double, which is why the fallback is 17.
    for (int p = 1; p <= 17; ++p) {
        char buf[64];
        // "%.*e" with precision p - 1 prints exactly p significant digits, e.g. p = 1 on 0.3 gives
        // "3e-01".
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(v));
        F back{};
        // Reading back into F itself matters: for a float the count is the fewest digits that
        // round-trip at float width, not at the widened double's.
        std::from_chars(buf, buf + std::strlen(buf), back);
        if (back == v) return p;
    }
    return 17;
}

// Counts mantissa digits only, stopping at 'e' and skipping sign and point, then trims zeros at
// both ends: "100.0" gives 1 and "1.5e-7" gives 2. All zeros, as in "0.0", counts as 1, matching
// fewest_digits(0.0).
int significant_digits(const std::string& s) {
    std::string digits;
    for (char c : s) {
        if (c == 'e') break;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 1;
    auto last = digits.find_last_not_of('0');
    return static_cast<int>(last - first + 1);
}

// Per these cases, integral values keep ".0" so they read back as floating point, plain decimals
// run from 0.00001 to 1e15, and exponents take over beyond, written with no '+' and no leading
// zeros.
TEST(JsonFloatText, DoublesAreShortestWithFractionOrExponent) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {-1234.5, "-1234.5"},
        {123456789.0, "123456789.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e308"},
    };
    // Streaming the expected text names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(format_double(c.v), c.text) << c.text;
}

// FLT_MAX needs only 8 digits at float width; its widened double would need more.
TEST(JsonFloatText, FloatsAreShortestForThirtyTwoBits) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {1.0f, "1.0"},         {0.85f, "0.85"},          {0.3f, "0.3"},
        {16777216.0f, "16777216.0"}, {1e-7f, "1e-7"}, {FLT_MAX, "3.4028235e38"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float(c.v), c.text) << c.text;
}

// The fixed seed keeps the run repeatable, and raw 64-bit patterns reach subnormals, extreme
// exponents and both signs; the float comes from the low 32 bits of the same draw.
TEST(JsonFloatText, RandomValuesReadBackWithTheFewestDigits) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 3000; ++i) {
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // NaN and infinity have no JSON spelling, so they are skipped rather than formatted.
        if (!std::isfinite(d)) continue;
        std::string s = format_double(d);
        double back = 0;
        // ASSERT stops at the first text from_chars cannot read, since comparing its value would
        // mean nothing.
        ASSERT_EQ(std::from_chars(s.data(), s.data() + s.size(), back).ec, std::errc{}) << s;
        EXPECT_EQ(back, d) << s;
        EXPECT_EQ(significant_digits(s), fewest_digits(d)) << s;

        auto fbits = static_cast<std::uint32_t>(bits);
        float f;
        std::memcpy(&f, &fbits, sizeof f);
        // This continue skips only the float half; the double half of the iteration has already
        // run.
        if (!std::isfinite(f)) continue;
        std::string fs = format_float(f);
        float fback = 0;
        ASSERT_EQ(std::from_chars(fs.data(), fs.data() + fs.size(), fback).ec, std::errc{}) << fs;
        EXPECT_EQ(fback, f) << fs;
        EXPECT_EQ(significant_digits(fs), fewest_digits(f)) << fs;
    }
}

// Script numbers drop ".0" and never use an exponent, so 1e21 comes out as 22 digits and 1e-7 with
// seven decimal places.
TEST(JsonFloatText, ScriptNumbersNeverUseAnExponent) {
    EXPECT_EQ(format_script_number(1.0), "1");
    EXPECT_EQ(format_script_number(0.0), "0");
    EXPECT_EQ(format_script_number(-2.5), "-2.5");
    EXPECT_EQ(format_script_number(1e21), "1000000000000000000000");
    EXPECT_EQ(format_script_number(1e-7), "0.0000001");
    // Shortest for the float itself, not for its widened double.
    EXPECT_EQ(format_script_number(0.85f), "0.85");
    // The widened double of 0.3f needs far more digits, so "0.3" shows the float overload works at
    // float width.
    EXPECT_EQ(format_script_number(0.3f), "0.3");
    EXPECT_EQ(format_script_number(1.0f), "1");
}

// Integers that fit int64 stay signed, larger ones up to the uint64 maximum become unsigned, and
// anything beyond falls back to double. Underflow reads as zero with its sign kept.
TEST(JsonReader, NumberLiteralsKeepTheirKind) {
    struct Case {
        const char* text;
        json::value_t type;
        const char* written;
    } cases[] = {
        {"10", json::value_t::number_integer, "10"},
        {"-5", json::value_t::number_integer, "-5"},
        {"0", json::value_t::number_integer, "0"},
        {"2.50", json::value_t::number_float, "2.5"},
        {"1e2", json::value_t::number_float, "100.0"},
        {"1E+2", json::value_t::number_float, "100.0"},
        {"-0.0", json::value_t::number_float, "-0.0"},
        {"9223372036854775807", json::value_t::number_integer, "9223372036854775807"},
        {"18446744073709551615", json::value_t::number_unsigned, "18446744073709551615"},
        {"-9223372036854775808", json::value_t::number_integer, "-9223372036854775808"},
        {"-9223372036854775809", json::value_t::number_float, "-9.223372036854776e18"},
        {"123456789012345678901234567890", json::value_t::number_float, "1.2345678901234568e29"},
        {"1e-400", json::value_t::number_float, "0.0"},
        {"-1e-400", json::value_t::number_float, "-0.0"},
        {"5e-324", json::value_t::number_float, "5e-324"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        // ASSERT here because the result is dereferenced below.
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->type(), c.type) << c.text;
        std::string out;
        ASSERT_TRUE(write_compact(out, *v, 0));
        EXPECT_EQ(out, c.written) << c.text;
    }
    // Underflow and overflow spelled out in digits rather than by an exponent.
    std::string tiny = "0.", huge = "1";
    tiny.append(400, '0');
    tiny += '1';
    huge.append(400, '0');
    auto v = parse(tiny);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get<double>(), 0.0);
    EXPECT_FALSE(parse(huge));
    EXPECT_FALSE(parse(huge + ".5"));
}

TEST(JsonReader, RefusesMalformedInput) {
    // Covers leading zeros, missing digits, out-of-range exponents, non-JSON literals, bad or
    // unpaired escapes, stray commas and trailing tokens, a byte-order mark and invalid UTF-8. The
    // last entry is built with an explicit length; a plain literal would end at its NUL.
    const std::string cases[] = {
        "", "  ", "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1 2",
        "1e400", "-1e400", "NaN", "Infinity", "tru", "nul", "True", "nulll",
        "\"abc", "\"\\x\"", std::string("\"a\x01\""), "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"",
        "\"\\ud800\\u0041\"", "[1,]", "[,1]", "[1 2]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{,}",
        "{}x", "[]]", "\xEF\xBB\xBF{}",        // byte-order mark
        "\"\xC0\xAF\"",                        // overlong
        "\"\xED\xA0\x80\"",                    // encoded surrogate
        "\"\xF4\x90\x80\x80\"",                // beyond U+10FFFF
        "\"\xE4\xB8\"",                        // cut short
        std::string("\"a\0b\"", 5),            // raw NUL
    };
    for (const auto& c : cases) EXPECT_FALSE(parse(c)) << c;
}

TEST(JsonReader, ReadsEscapesAndKeepsTheLastRepeatedKey) {
    auto v = parse(" {\"s\":\"\\ud83d\\ude00 \\u0000 \\/ \\u00e9 \\\"\", \"k\": 1, \"k\": [true]}\r\n\t");
    ASSERT_TRUE(v);
    // Length 13 keeps the embedded NUL: 4 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 1 bytes.
    EXPECT_EQ((*v)["s"].get<std::string>(), std::string("\xF0\x9F\x98\x80 \0 / \xC3\xA9 \"", 13));
    EXPECT_EQ((*v)["k"], json::parse("[true]"));
}

TEST(JsonDepth, ReaderAndWriterShareOneLimit) {
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    ASSERT_TRUE(parse(nested(kMaxDepth)));
    EXPECT_FALSE(parse(nested(kMaxDepth + 1)));
    // Far deeper input fails cleanly instead of exhausting the stack.
    EXPECT_FALSE(parse(std::string(100000, '[')));
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(parse(objects));

    json deep = json::array();
    // Wrapping an empty array kMaxDepth - 1 times gives exactly kMaxDepth levels, the most both
    // writers accept; one more wrap makes both refuse.
    for (int i = 1; i < kMaxDepth; ++i) deep = json::array({deep});
    std::string out;
    EXPECT_TRUE(write_pretty(out, deep, 0, 0));
    // Reading the pretty output back shows the writer's limit is no looser than the reader's.
    EXPECT_TRUE(parse(out));
    out.clear();
    EXPECT_TRUE(write_compact(out, deep, 0));
    out.clear();
    EXPECT_FALSE(write_pretty(out, json::array({deep}), 0, 0));
    out.clear();
    EXPECT_FALSE(write_compact(out, json::array({deep}), 0));
}

// Each case asks whether the text nests deeper than the limit: a scalar has depth 0, so "[]"
// exceeds 0. Brackets inside strings, including after escaped quotes, are ignored. In malformed
// text stray closers do not offset later openers, so "]]]]][[" has depth 2, and an unterminated
// string hides every bracket after its quote.
TEST(JsonDepth, TextIsMeasuredWithoutBeingRead) {
    struct Case {
        std::string text;
        int limit;
        bool deeper;
    };
    const Case cases[] = {
        {"1", 0, false},
        {"[]", 0, true},
        {"[[1],[2],{\"a\":[3]}]", 3, false},
        {"[[1],[2],{\"a\":[[3]]}]", 3, true},
        {"{\"a\":{\"b\":{}}}", 3, false},
        {"{\"a\":{\"b\":{}}}", 2, true},
        // Brackets in strings, escaped quotes and backslashes are text.
        {"[\"[[[{{{\"]", 1, false},
        {"[\"\\\"[[[\"]", 1, false},
        {"[\"\\\\\",[[1]]]", 2, true},
        {"{\"[[[\":\"]]]\"}", 1, false},
        // Malformed text: what it opens counts, stray closers do not.
        {std::string(1000000, '['), kMaxInputDepth, true},
        {std::string(kMaxInputDepth, '['), kMaxInputDepth, false},
        {"]]]]][[", 1, true},
        {"\"[[[[", 1, false},
    };
    // substr(0, 40) keeps the failure message short for the megabyte case.
    for (const auto& c : cases) EXPECT_EQ(nests_deeper(c.text, c.limit), c.deeper) << c.text.substr(0, 40);
    // The default: the limit for pages and files.
    EXPECT_FALSE(nests_deeper(std::string(kMaxInputDepth, '[') + std::string(kMaxInputDepth, ']')));
    EXPECT_TRUE(nests_deeper(std::string(kMaxInputDepth + 1, '[') + std::string(kMaxInputDepth + 1, ']')));
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    std::string out;
    write_string(out, "\"\\/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(out, "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9\xE4\xB8\xAD\"");
    out.clear();
    write_string(out, std::string("a\0b", 3));
    EXPECT_EQ(out, "\"a\\u0000b\"");
    // Malformed bytes never reach the file as such: it must stay readable.
    out.clear();
    // The invalid byte 0xFF is replaced by U+FFFD's three-byte UTF-8 form.
    write_string(out, "x\xFFy");
    EXPECT_EQ(out, "\"x\xEF\xBF\xBDy\"");
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
    auto v = parse(R"({"b":[1,{"z":null,"a":[]}],"a":{},"c":2.50,"d":"\u4e2d"})");
    ASSERT_TRUE(v);
    std::string pretty;
    ASSERT_TRUE(write_pretty(pretty, *v, 0, 0));
    EXPECT_EQ(pretty,
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"a\": [],\n"
              "      \"z\": null\n"
              "    }\n"
              "  ],\n"
              "  \"c\": 2.5,\n"
              "  \"d\": \"\xE4\xB8\xAD\"\n"
              "}");
    std::string compact;
    ASSERT_TRUE(write_compact(compact, *v, 0));
    EXPECT_EQ(compact, "{\"a\":{},\"b\":[1,{\"a\":[],\"z\":null}],\"c\":2.5,\"d\":\"\xE4\xB8\xAD\"}");
    // Keys sort by bytes: uppercase before lowercase, ASCII before non-ASCII.
    compact.clear();
    ASSERT_TRUE(write_compact(compact, *parse("{\"\xC3\xA9\":1,\"b\":2,\"B\":3}"), 0));
    // Byte order puts 'B' before 'b' and both before the 0xC3 lead byte.
    EXPECT_EQ(compact, "{\"B\":3,\"b\":2,\"\xC3\xA9\":1}");
}

}  // namespace
}  // namespace tessly::json_io
