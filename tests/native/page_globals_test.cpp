#include "shell/page_globals.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "temp_env.h"

namespace tessly {
namespace {

using nlohmann::json;

// The value text of one global in a script.
std::string value_of(const std::string& script, const std::string& name) {
    // Takes the text between window.<name> = and the next ; window., or up to the final ; for the
    // last global.
    std::string head = "window." + name + " = ";
    auto start = script.find(head);
    // <missing> never equals a real value, so a global that is absent fails the comparison.
    if (start == std::string::npos) return "<missing>";
    start += head.size();
    auto end = script.find("; window.", start);
    // The last statement has nothing after it; size()-1 drops its closing semicolon.
    if (end == std::string::npos) end = script.size() - 1;
    return script.substr(start, end - start);
}

TEST(PageGlobals, DefaultRecordGivesTheFifteenStatements) {
    std::string expected = std::string("window.__API_BASE__ = \"") + build::server_base() +
                           "\"; window.__WIDGET_OPACITY__ = 1; window.__TTS_VOICE__ = \"\";"
                           " window.__TTS_RATE__ = \"\"; window.__REMIND_LOCAL__ = {};"
                           " window.__SOUND_OWNER__ = true; window.__CLIENT_VERSION__ = \"0.1.1\";"
                           " window.__CLIENT_BUILD__ = \"2026-09-29 20:22\"; window.__WIDGET_LAYOUT__ = null;"
                           " window.__WIDGET_SCALE__ = 1; window.__WIDGET_ANIM__ = 1; window.__WIDGET_DOCK__ = 1;"
                           " window.__WIDGET_FADE__ = true; window.__WIDGET_AUTOHIDE__ = false;"
                           " window.__WIDGET_WINW__ = 0;";
    // The bool argument feeds only __SOUND_OWNER__.
    EXPECT_EQ(build_init_script(ClientSettings{}, true), expected);

    std::string other = build_init_script(ClientSettings{}, false);
    EXPECT_EQ(value_of(other, "__SOUND_OWNER__"), "false");
    // false is one character longer than true, so the rest of the script must be identical in
    // length.
    EXPECT_EQ(other.size(), expected.size() + 1);
}

// Worked examples: opacity 0.1 reads as 0.3 and 2.0 as 1; -inf goes to the floor, while +inf and
// NaN go to 1. Stored 7 gives dock 5 and anim 2.
TEST(PageGlobals, ReadersClampWhatIsStoredUnclamped) {
    struct Case {
        float opacity;
        const char* opacity_text;
    } opacities[] = {
        {0.1f, "0.3"},
        {2.0f, "1"},
        {0.85f, "0.85"},
        {0.3f, "0.3"},
        {std::numeric_limits<float>::infinity(), "1"},
        {-std::numeric_limits<float>::infinity(), "0.3"},
        {std::numeric_limits<float>::quiet_NaN(), "1"},
    };
    for (const auto& c : opacities) {
        ClientSettings s;
        s.widget_opacity = c.opacity;
        EXPECT_EQ(value_of(build_init_script(s, true), "__WIDGET_OPACITY__"), c.opacity_text) << c.opacity;
    }

    struct IntCase {
        std::int32_t stored;
        const char* dock;
        const char* anim;
    } ints[] = {{-3, "0", "0"}, {9, "5", "2"}, {7, "5", "2"}, {2, "2", "2"}, {1, "1", "1"}};
    for (const auto& c : ints) {
        ClientSettings s;
        s.widget_dock = c.stored;
        s.widget_anim = c.stored;
        std::string script = build_init_script(s, true);
        EXPECT_EQ(value_of(script, "__WIDGET_DOCK__"), c.dock) << c.stored;
        EXPECT_EQ(value_of(script, "__WIDGET_ANIM__"), c.anim) << c.stored;
    }

    // Widths print as plain decimals without an exponent, 1e21 included, and non-finite widths
    // become 0.
    struct WidthCase {
        double winw;
        const char* text;
    } widths[] = {
        {1280.5, "1280.5"},
        {1e21, "1000000000000000000000"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& c : widths) {
        ClientSettings s;
        s.widget_winw = c.winw;
        EXPECT_EQ(value_of(build_init_script(s, true), "__WIDGET_WINW__"), c.text) << c.winw;
    }
}

TEST(PageGlobals, QuotedTextsEscapeWhatAScriptCannotShowPlainly) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"+10%", "\"+10%\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"it's", "\"it's\""},
        {"\t\r\n", "\"\\t\\r\\n\""},
        {std::string("\0" "1", 2), "\"\\u{0}1\""},          // never \0 before a digit
        {"\x7f\x01", "\"\\u{7f}\\u{1}\""},
        {"a\xE2\x80\x8B" "b", "\"a\\u{200b}b\""},            // zero-width space (format)
        {"e\xCC\x81", "\"e\\u{301}\""},                      // combining acute accent
        {"\xC2\xA0\xE3\x80\x80", "\"\\u{a0}\\u{3000}\""},    // spaces other than U+0020
        {"\xE2\x80\xA8", "\"\\u{2028}\""},                   // line separator
        {"\xEE\x80\x80", "\"\\u{e000}\""},                   // private use
        {"\xCD\xB8", "\"\\u{378}\""},                        // unassigned
        {"\xE2\x80\xA9", "\"\\u{2029}\""},                   // paragraph separator
        {"\xF3\xA0\x81\x81", "\"\\u{e0041}\""},               // tag letter (format)
        // Marks that extend the character before them, spacing ones included.
        {"\xE0\xA6\x95\xE0\xA6\xBE", "\"\xE0\xA6\x95\\u{9be}\""},  // Bengali vowel sign AA
        {"\xE3\x80\xAE\xE3\x80\xAF", "\"\\u{302e}\\u{302f}\""},  // Hangul tone marks
        {"\xEF\xBE\x9E", "\"\\u{ff9e}\""},                   // halfwidth voiced sound mark
        {"a\xE2\x83\x9D", "\"a\\u{20dd}\""},                 // enclosing circle
        // Spacing marks that do not extend, and characters new in Unicode 15.
        {"\xE0\xA4\x95\xE0\xA4\x83", "\"\xE0\xA4\x95\xE0\xA4\x83\""},  // Devanagari visarga
        {"\xF0\x9F\x9B\x9C", "\"\xF0\x9F\x9B\x9C\""},         // wireless (15.0)
        {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBB", "\"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBB\""},  // emoji modifier
        {"微软晓晓 Xiaoxiao", "\"微软晓晓 Xiaoxiao\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},                        // malformed byte
    };
    // Each string is checked directly and as the voice global, so the builder must use the same
    // quoting.
    for (const auto& c : cases) {
        EXPECT_EQ(script_quoted(c.in), c.out) << c.in;
        ClientSettings s;
        s.tts_voice = c.in;
        EXPECT_EQ(value_of(build_init_script(s, true), "__TTS_VOICE__"), c.out) << c.in;
    }
}

// Keys come out sorted whatever the insertion order: volume is set before enabled but printed
// after it.
TEST(PageGlobals, JsonValuesAreCompactAndSorted) {
    ClientSettings s;
    s.remind["volume"] = 80;
    s.remind["enabled"] = false;
    // scale 1.0 keeps its decimal point in the output, as the expected layout text shows.
    s.widget_layout = json::parse(R"({"v": 2, "scale": 1.0, "rows": [{"h": 0.5, "components": ["clock"]}]})");
    std::string script = build_init_script(s, false);
    EXPECT_EQ(value_of(script, "__REMIND_LOCAL__"), R"({"enabled":false,"volume":80})");
    EXPECT_EQ(value_of(script, "__WIDGET_LAYOUT__"), R"({"rows":[{"components":["clock"],"h":0.5}],"scale":1.0,"v":2})");
    // The whole script stays on one line and ends with a semicolon.
    EXPECT_EQ(script.find('\n'), std::string::npos);
    EXPECT_EQ(script.back(), ';');
}

// The script as a real engine sees it: every global must come out as the value meant.
TEST(PageGlobals, ScriptRunsAndYieldsTheIntendedValues) {
    // Skipped where node is missing, so machines without it still pass.
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    ClientSettings s;
    // The explicit length of 17 keeps the embedded NUL and the bytes after it inside the string.
    s.tts_voice = std::string("q\"b\\t\t\0" "7\xE2\x80\x8B\xCC\x81中'", 17);
    s.tts_rate = "\xE2\x80\xA8";
    // A closing script tag and a line separator inside a JSON value must still parse back to the
    // same text.
    s.remind["voice"] = "</script>\xE2\x80\xA8";
    s.widget_layout = json::parse(R"({"v": 2, "rows": []})");
    s.widget_opacity = 0.85f;
    s.widget_winw = 1e21;
    std::string script = build_init_script(s, true);

    // The process id in the directory name keeps parallel runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("tessly-globals-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Declaring window as an empty object lets the script's assignments run under node, which then
    // prints the values as one JSON array.
    std::ofstream(dir / "globals.js") << "const window = {};\n" << script
                                      << "\nprocess.stdout.write(JSON.stringify([window.__TTS_VOICE__, "
                                         "window.__TTS_RATE__, window.__REMIND_LOCAL__, window.__WIDGET_LAYOUT__, "
                                         "window.__WIDGET_OPACITY__, window.__WIDGET_WINW__, "
                                         "Object.keys(window).length]));\n";
    std::string cmd = "node " + (dir / "globals.js").string();
    // popen reads node's stdout; a nonzero pclose status means node failed.
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
    // The directory is removed before parsing, so a parse failure leaves nothing behind.
    std::filesystem::remove_all(dir);

    json got = json::parse(out);
    EXPECT_EQ(got[0].get<std::string>(), s.tts_voice);
    EXPECT_EQ(got[1].get<std::string>(), s.tts_rate);
    EXPECT_EQ(got[2], json({{"voice", "</script>\xE2\x80\xA8"}}));
    EXPECT_EQ(got[3], s.widget_layout);
    EXPECT_EQ(got[4], json(0.85));
    EXPECT_EQ(got[5], json(1e21));
    // Fifteen keys means no escaped character split or merged a statement.
    EXPECT_EQ(got[6], json(15));
}

class PageGlobalsFromFile : public testing::TempEnv {};

TEST_F(PageGlobalsFromFile, LoadsTheSettingsAfresh) {
    // With no settings file, the default dock of 1 is used. After 9 is written, the next call
    // reads it and clamps it to 5, which shows nothing was cached.
    EXPECT_EQ(value_of(build_init_script(true), "__WIDGET_DOCK__"), "1");
    write_text(root() / "config" / "com.orvk.qvl" / "client-settings.json",
               R"({"widget_dock": 9, "tts_voice": "Huihui"})");
    std::string script = build_init_script(false);
    EXPECT_EQ(value_of(script, "__WIDGET_DOCK__"), "5");
    EXPECT_EQ(value_of(script, "__TTS_VOICE__"), "\"Huihui\"");
}

}  // namespace
}  // namespace tessly
