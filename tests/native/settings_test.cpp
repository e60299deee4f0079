/*
 * Tests how client settings turn into file text and back, and how they are loaded from and saved
 * to the settings folder. parse_settings either refuses a text as a whole or keeps it and resets
 * single wrong members to their defaults, listing their names in the optional vector it fills.
 * serialize_settings writes the indented, sorted text that save_settings puts in place. The
 * SettingsFile fixture points its paths at the settings folder under the temporary root and reads
 * back the folder listing and the log. Those tests check that a load never changes the file, that
 * an unreadable file is copied aside only at the next save, and that a failed save leaves the old
 * file and no stray entries.
 */
#include "core/settings.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>

#include <functional>

#include <gtest/gtest.h>

#include "core/known_folders.h"
#include "core/json_io.h"
#include "core/log.h"
#include "temp_env.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tessly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Exact output for a default record: two-space indent, members in field order, floating fields
// always with a fraction ("1.0", "0.0"), and no newline after the closing brace. That is two
// braces plus twelve members, hence fourteen lines, and the array form fills fields in this same
// order.
const char* const kDefaultFile =
    "{\n"
    "  \"show_widget_on_start\": false,\n"
    "  \"widget_opacity\": 1.0,\n"
    "  \"tts_voice\": \"\",\n"
    "  \"tts_rate\": \"\",\n"
    "  \"remind\": {},\n"
    "  \"click_through\": true,\n"
    "  \"widget_dock\": 1,\n"
    "  \"widget_anim\": 1,\n"
    "  \"widget_fade\": true,\n"
    "  \"widget_autohide\": false,\n"
    "  \"widget_winw\": 0.0,\n"
    "  \"widget_layout\": null\n"
    "}";

// load_settings and save_settings are expected to use folder() and file() under the temporary
// root, since the tests read and write those paths directly.
class SettingsFile : public testing::TempEnv {
protected:
    fs::path folder() const { return root() / "config" / "com.orvk.qvl"; }
    fs::path file() const { return folder() / "client-settings.json"; }

    // Sorted so that a comparison with an expected list does not depend on directory order; the
    // tests use it to prove that no temporary file or stray copy was left behind.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The log's messages without their stamps.
    static std::vector<std::string> log_messages() {
        std::vector<std::string> messages;
        // A missing log reads as no messages, so a test may remove the log to start from nothing.
        if (!fs::exists(log_file_path())) return messages;
        const std::string text = read_text(log_file_path());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            // Everything up to and including the first "] " counts as the stamp, so "[t] text"
            // gives "text"; a line without "] " is kept whole.
            const std::size_t body = line.find("] ");
            messages.push_back(body == std::string::npos ? line : line.substr(body + 2));
            // After a final line feed, start equals the text size and the loop ends, so a trailing
            // newline adds no empty entry.
            start = end + 1;
        }
        return messages;
    }
};

// `levels` arrays (or objects) around an empty array, as JSON text.
std::string nested(std::size_t levels, bool objects = false) {
    // The result nests levels + 1 containers: nested(2) is "[[[]]]" and nested(1, true) is "{"a":
    // []}".
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
        open += objects ? "{\"a\": " : "[";
        close += objects ? "}" : "]";
    }
    return open + "[]" + close;
}

// Both ways: a default record writes exactly kDefaultFile, and that text reads back as a default
// record.
TEST(SettingsText, DefaultRecordIsTheFourteenLineFile) {
    EXPECT_EQ(serialize_settings(ClientSettings{}), kDefaultFile);
    auto back = parse_settings(kDefaultFile);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ClientSettings{});
}

// An array fills fields by position; a short array leaves the remaining fields at their defaults,
// and whitespace around the document is allowed.
TEST(SettingsText, ArrayFormFillsFieldsInOrder) {
    EXPECT_EQ(parse_settings("[]"), ClientSettings{});

    ClientSettings first;
    first.show_widget_on_start = true;
    EXPECT_EQ(parse_settings(" [ true ] "), first);

    // Twelve elements, one for each field in kDefaultFile order, each away from its default.
    auto all = parse_settings(R"([true, 0.5, "v", "+10%", {"a": 1}, false, 3, 2, false, true, 12.5, {"v": 2}])");
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->show_widget_on_start);
    EXPECT_EQ(all->widget_opacity, 0.5f);
    EXPECT_EQ(all->tts_voice, "v");
    EXPECT_EQ(all->tts_rate, "+10%");
    EXPECT_EQ(all->remind.at("a"), json(1));
    EXPECT_FALSE(all->click_through);
    EXPECT_EQ(all->widget_dock, 3);
    EXPECT_EQ(all->widget_anim, 2);
    EXPECT_FALSE(all->widget_fade);
    EXPECT_TRUE(all->widget_autohide);
    EXPECT_EQ(all->widget_winw, 12.5);
    EXPECT_EQ(all->widget_layout, json({{"v", 2}}));

}

TEST(SettingsText, TextThatIsNoSettingsDocumentRefusesTheWholeRecord) {
    // Each case must make parse_settings fail outright, not fall back member by member; this list
    // is the line between a bad file and a bad member.
    const std::string cases[] = {
        // an unknown member must still be well-formed
        R"({"other": tru})",
        R"({"other": [1,]})",
        // a thirteenth element of the array form
        R"([true, 0.5, "v", "+10%", {"a": 1}, false, 3, 2, false, true, 12.5, {"v": 2}, 0])",
        // only whitespace may follow
        R"({} {})",
        R"({}x)",
        "[]\n,",
        // not an object or array, or not a document at all
        "", " ", "null", "true", "5", "\"text\"", "garbage",
        "\xEF\xBB\xBF{}",
        "{\"tts_voice\": \"\xC3\x28\"}",
        "{\"tts_voice\": \"a\"",
        "{\"widget_winw\": 1e400}",
        // nested too deep to be kept, and malformed below that depth
        "{\"other\": " + std::string(200, '[') + std::string(199, ']') + "}",
        "{\"widget_layout\": " + std::string(200, '[') + "tru" + std::string(200, ']') + "}",
        "{\"remind\": {\"a\": " + nested(300, true).substr(0, 2000) + "}}",
        // larger than any file the client writes
        "{\"other\": \"" + std::string(kMaxSettingsFileBytes, 'x') + "\"}",
    };
    // Only the first 80 characters are shown on failure, since the last case is over
    // kMaxSettingsFileBytes long. The 1e400 case fails because it is beyond double range, while
    // the same kind of overflow in a float field (1e39) still loads.
    for (const auto& c : cases) EXPECT_FALSE(parse_settings(c)) << c.substr(0, 80);
}

TEST(SettingsText, AWrongMemberAloneTakesItsDefault) {
    // Every member away from its default, so a fallback shows.
    std::vector<std::pair<std::string, std::string>> good = {
        {"show_widget_on_start", "true"}, {"widget_opacity", "0.5"},   {"tts_voice", "\"v\""},
        {"tts_rate", "\"+10%\""},         {"remind", R"({"volume": 40})"}, {"click_through", "false"},
        {"widget_dock", "4"},             {"widget_anim", "2"},         {"widget_fade", "false"},
        {"widget_autohide", "true"},      {"widget_winw", "1280.0"},    {"widget_layout", R"({"v": 2, "rows": []})"},
    };
    // Writes every member of good in order, with field's value swapped for literal; an empty field
    // name matches nothing and gives the all-good file.
    auto file_with = [&](const std::string& field, const std::string& literal) {
        std::string text = "{";
        for (const auto& [name, value] : good)
            text += (text.size() > 1 ? ", " : "") + json(name).dump() + ": " + (name == field ? literal : value);
        return text + "}";
    };
    auto all_good = parse_settings(file_with("", ""));
    ASSERT_TRUE(all_good);
    // No member of the good set writes as null, so a member that falls back to a null default
    // still shows up as a difference.
    ASSERT_EQ(serialize_settings(*all_good).find(": null"), std::string::npos);
    const ClientSettings d;

    // reset puts the one member under test back to its default in the expected record.
    struct Case {
        std::string field, literal;
        std::function<void(ClientSettings&)> reset;
    };
    // One byte past kMaxTtsVoiceBytes, in quotes so that it is a well-formed JSON string.
    const std::string long_text = "\"" + std::string(kMaxTtsVoiceBytes + 1, 'v') + "\"";
    // The integer fields take only plain integer literals within 32 bits: "4.0", "2e0", 2147483648
    // and -2147483649 each fall back, while -2147483648 loads in a later test. The remind and
    // layout cases pass their byte bounds with the quotes and key around kMaxRemindValueBytes or
    // kMaxLayoutBytes characters.
    const Case cases[] = {
        {"show_widget_on_start", "0", [&](ClientSettings& s) { s.show_widget_on_start = d.show_widget_on_start; }},
        {"widget_opacity", "\"0.5\"", [&](ClientSettings& s) { s.widget_opacity = d.widget_opacity; }},
        {"tts_voice", "null", [&](ClientSettings& s) { s.tts_voice = d.tts_voice; }},
        {"tts_voice", long_text, [&](ClientSettings& s) { s.tts_voice = d.tts_voice; }},
        {"tts_rate", "10", [&](ClientSettings& s) { s.tts_rate = d.tts_rate; }},
        {"tts_rate", "\"" + std::string(kMaxTtsRateBytes + 1, '1') + "\"",
         [&](ClientSettings& s) { s.tts_rate = d.tts_rate; }},
        {"remind", "[]", [&](ClientSettings& s) { s.remind = d.remind; }},
        {"remind", R"({"voice": ")" + std::string(kMaxRemindValueBytes, 'x') + R"("})",
         [&](ClientSettings& s) { s.remind = d.remind; }},
        {"click_through", "\"false\"", [&](ClientSettings& s) { s.click_through = d.click_through; }},
        {"widget_dock", "\"4\"", [&](ClientSettings& s) { s.widget_dock = d.widget_dock; }},
        {"widget_dock", "4.0", [&](ClientSettings& s) { s.widget_dock = d.widget_dock; }},
        {"widget_dock", "2147483648", [&](ClientSettings& s) { s.widget_dock = d.widget_dock; }},
        {"widget_anim", "null", [&](ClientSettings& s) { s.widget_anim = d.widget_anim; }},
        {"widget_anim", "-2147483649", [&](ClientSettings& s) { s.widget_anim = d.widget_anim; }},
        {"widget_anim", "2e0", [&](ClientSettings& s) { s.widget_anim = d.widget_anim; }},
        {"widget_fade", "1", [&](ClientSettings& s) { s.widget_fade = d.widget_fade; }},
        {"widget_autohide", "{}", [&](ClientSettings& s) { s.widget_autohide = d.widget_autohide; }},
        {"widget_winw", "\"1280\"", [&](ClientSettings& s) { s.widget_winw = d.widget_winw; }},
        {"widget_layout", "\"" + std::string(kMaxLayoutBytes, 'x') + "\"",
         [&](ClientSettings& s) { s.widget_layout = d.widget_layout; }},
        // Nested deeper than a value is kept (the member's own 127 levels are
        // the most): well-formed, so the member alone is at fault.
        {"widget_layout", nested(127), [&](ClientSettings& s) { s.widget_layout = d.widget_layout; }},
        {"widget_layout", nested(100000, true), [&](ClientSettings& s) { s.widget_layout = d.widget_layout; }},
        {"remind", R"({"voice": )" + nested(126) + "}", [&](ClientSettings& s) { s.remind = d.remind; }},
        {"widget_dock", nested(300), [&](ClientSettings& s) { s.widget_dock = d.widget_dock; }},
    };
    // Each case must still give a record that equals all_good with only that member reset, and
    // fallen must name exactly that one field.
    for (const auto& c : cases) {
        std::vector<std::string> fallen;
        auto s = parse_settings(file_with(c.field, c.literal), &fallen);
        ASSERT_TRUE(s) << c.field << " " << c.literal.substr(0, 40);
        ClientSettings expected = *all_good;
        c.reset(expected);
        EXPECT_EQ(*s, expected) << c.field << " " << c.literal.substr(0, 40);
        EXPECT_EQ(fallen, std::vector<std::string>{c.field}) << c.literal.substr(0, 40);
    }

    // A member given twice, the array form and several wrong members at once.
    std::vector<std::string> fallen;
    // A repeated top-level member falls back to its default (1) and is reported once, rather than
    // taking the first or last value.
    auto twice = parse_settings(R"({"widget_dock": 3, "tts_voice": "a", "widget_dock": 2})", &fallen);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->widget_dock, 1);
    EXPECT_EQ(twice->tts_voice, "a");
    EXPECT_EQ(fallen, std::vector<std::string>{"widget_dock"});
    fallen.clear();
    // In the array form null cannot be the flag and 3 cannot be the voice, so those two fields
    // fall back while 0.5 still fills the opacity.
    auto array = parse_settings(R"([null, 0.5, 3])", &fallen);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->widget_opacity, 0.5f);
    EXPECT_EQ(fallen, (std::vector<std::string>{"show_widget_on_start", "tts_voice"}));
    fallen.clear();
    // Fallen names come in field order, remind before widget_anim, not in the order they appear in
    // the text; widget_dock 5 is valid and kept.
    auto several = parse_settings(R"({"widget_anim": true, "widget_dock": 5, "remind": null})", &fallen);
    ASSERT_TRUE(several);
    EXPECT_EQ(several->widget_dock, 5);
    EXPECT_EQ(fallen, (std::vector<std::string>{"remind", "widget_anim"}));  // in field order
}

TEST(SettingsText, AcceptedEdgesLoadAsTheyStand) {
    // Whitespace of any kind may surround the document, an integer may fill the float opacity,
    // INT32 min is accepted, null is the layout default, and unknown members of any type are read
    // past.
    auto s = parse_settings("\n {\"widget_dock\": 7, \"widget_opacity\": 2, \"widget_anim\": -2147483648, "
                            "\"widget_layout\": null, \"future\": [{\"x\": null}], \"other\": -1.5e3}\r\n\t ");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->widget_dock, 7);
    EXPECT_EQ(s->widget_opacity, 2.0f);
    EXPECT_EQ(s->widget_anim, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(s->widget_layout.is_null());
    // Stored unclamped and unknown members dropped on the next save.
    std::string text = serialize_settings(*s);
    // Opacity 2 is kept as 2 rather than clamped, and saved with a fraction as "2.0".
    EXPECT_NE(text.find("\"widget_dock\": 7,"), std::string::npos);
    EXPECT_NE(text.find("\"widget_opacity\": 2.0,"), std::string::npos);
    EXPECT_EQ(text.find("future"), std::string::npos);
    EXPECT_EQ(text.find("other"), std::string::npos);
}

TEST(SettingsText, AnUnknownMemberOfAnyDepthIsSkipped) {
    const std::string members = R"("widget_dock": 4, "tts_voice": "晓晓", "widget_layout": {"v": 2, "rows": []})";
    ClientSettings expected;
    expected.widget_dock = 4;
    expected.tts_voice = "晓晓";
    expected.widget_layout = json::parse(R"({"v": 2, "rows": []})");
    // Depths from under to far over the kept limit, including 200000 levels and a deep array
    // beside a string holding "]", which skipping must not take as a closing bracket.
    const std::string deep_values[] = {nested(126), nested(127), nested(128), nested(200000),
                                       nested(100000, true), "[" + nested(500) + ", {\"b\": [1, \"]\"]}]"};
    // Each deep value is tried before and after the known members, so skipping it must leave the
    // parser on the right member.
    for (const auto& deep : deep_values) {
        for (const auto& text : {"{\"future\": " + deep + ", " + members + "}",
                                 "{" + members + ", \"future\": " + deep + "}"}) {
            std::vector<std::string> fallen;
            auto s = parse_settings(text, &fallen);
            ASSERT_TRUE(s) << text.substr(0, 60);
            EXPECT_EQ(*s, expected) << text.substr(0, 60);
            EXPECT_TRUE(fallen.empty()) << text.substr(0, 60);
        }
    }
    // In the array form a deep element is the field at its place.
    std::vector<std::string> fallen;
    // A deep element in the array form is a wrong value for the field at its place, the voice,
    // which alone falls back.
    auto s = parse_settings("[true, 0.5, " + nested(128) + ", \"+10%\"]", &fallen);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->show_widget_on_start);
    EXPECT_EQ(s->widget_opacity, 0.5f);
    EXPECT_EQ(s->tts_rate, "+10%");
    EXPECT_EQ(fallen, std::vector<std::string>{"tts_voice"});
}

// Inside remind a repeated key keeps its last value, unlike a repeated top-level member.
TEST(SettingsText, RemindKeepsTheLastRepeatedKeyAndSortsKeys) {
    auto s = parse_settings(R"({"remind": {"volume": 80, "enabled": true, "volume": 60}})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->remind.at("volume"), json(60));

    ClientSettings set;
    set.remind["volume"] = 80;
    set.remind["enabled"] = false;
    std::string text = serialize_settings(set);
    // The saved text sorts remind's keys, enabled before volume, and indents them four spaces.
    EXPECT_NE(text.find("  \"remind\": {\n    \"enabled\": false,\n    \"volume\": 80\n  },\n"), std::string::npos)
        << text;
}

TEST(SettingsText, NestedNumbersKeepTheirKind) {
    // Integers must stay integers and floats stay floats at every depth; keys are sorted at every
    // level too.
    auto s = parse_settings(R"({"remind": {"b": 2.50, "c": 1e2, "a": [1, 1.0, -7, 18446744073709551615]},
                                "widget_layout": {"v": 2, "scale": 1, "rows": [{"h": 0.5, "components": []}]}})");
    ASSERT_TRUE(s);
    std::string text = serialize_settings(*s);
    // 2.50 is written as 2.5, 1e2 as 100.0 and 1.0 keeps its fraction, while 1, -7 and the large
    // unsigned integer stay exact integers.
    EXPECT_NE(text.find("  \"remind\": {\n"
                        "    \"a\": [\n"
                        "      1,\n"
                        "      1.0,\n"
                        "      -7,\n"
                        "      18446744073709551615\n"
                        "    ],\n"
                        "    \"b\": 2.5,\n"
                        "    \"c\": 100.0\n"
                        "  },\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  \"widget_layout\": {\n"
                        "    \"rows\": [\n"
                        "      {\n"
                        "        \"components\": [],\n"
                        "        \"h\": 0.5\n"
                        "      }\n"
                        "    ],\n"
                        "    \"scale\": 1,\n"
                        "    \"v\": 2\n"
                        "  }\n"
                        "}"),
              std::string::npos)
        << text;
    // Reading the saved text and saving it again must give the same bytes.
    auto again = parse_settings(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(serialize_settings(*again), text);
}

// Opacity is kept as a float: 16777217 has no float of its own and loads as 16777216, 1e39 and
// -1e39 load as infinities but are written as 1.0 and 0.3, and 1e-50 becomes 0.0.
TEST(SettingsText, OpacityNarrowsToThirtyTwoBits) {
    struct Case {
        const char* literal;
        float loaded;
        const char* saved;
    } cases[] = {
        {"0.85", 0.85f, "0.85"},
        {"16777217", 16777216.0f, "16777216.0"},
        {"1e39", std::numeric_limits<float>::infinity(), "1.0"},
        {"-1e39", -std::numeric_limits<float>::infinity(), "0.3"},
        {"1e-50", 0.0f, "0.0"},
    };
    for (const auto& c : cases) {
        auto s = parse_settings(std::string("{\"widget_opacity\": ") + c.literal + "}");
        ASSERT_TRUE(s) << c.literal;
        EXPECT_EQ(s->widget_opacity, c.loaded) << c.literal;
        EXPECT_NE(serialize_settings(*s).find(std::string("\"widget_opacity\": ") + c.saved + ",\n"),
                  std::string::npos)
            << c.literal;
    }
}

// The search is for "null," because the last member, the default null layout, has no comma after
// it; NaN and infinity are written so that they read back as 1.0 and 0.0.
TEST(SettingsText, NonFiniteNumbersAreNeverWrittenAsNull) {
    ClientSettings s;
    s.widget_opacity = std::numeric_limits<float>::quiet_NaN();
    s.widget_winw = std::numeric_limits<double>::infinity();
    std::string text = serialize_settings(s);
    EXPECT_EQ(text.find("null,"), std::string::npos) << text;
    auto back = parse_settings(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->widget_opacity, 1.0f);
    EXPECT_EQ(back->widget_winw, 0.0);
}

TEST(SettingsText, TooDeepLayoutIsNotWritten) {
    ClientSettings s;
    json deep = json::array();
    // kMaxDepth wraps of an empty array give kMaxDepth + 1 levels, and serialize_settings then
    // returns an empty string instead of text.
    for (int i = 0; i < json_io::kMaxDepth; ++i) deep = json::array({deep});
    s.widget_layout = deep;
    EXPECT_EQ(serialize_settings(s), "");

    // The deepest layout that is written also reads back.
    json fits = json::array();
    // kMaxDepth - 2 wraps give kMaxDepth - 1 levels, which the file's outer object brings to
    // kMaxDepth.
    for (int i = 2; i < json_io::kMaxDepth; ++i) fits = json::array({fits});
    s.widget_layout = fits;
    auto back = parse_settings(serialize_settings(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->widget_layout, fits);
    // 100000 unclosed brackets are malformed, so this is a whole-record refusal rather than a deep
    // member falling back.
    EXPECT_FALSE(parse_settings("{\"widget_layout\": " + std::string(100000, '[') + "}"));
}

// Loading with no file returns defaults and creates the folder but not the file; only a save
// writes it, leaving nothing else in the folder.
TEST_F(SettingsFile, LoadCreatesTheFolderAndSaveTheFile) {
    EXPECT_EQ(load_settings(), ClientSettings{});
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(file()));

    save_settings(ClientSettings{});
    EXPECT_EQ(read_text(file()), kDefaultFile);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"client-settings.json"});
}

TEST_F(SettingsFile, SavedRecordLoadsBackWhole) {
    ClientSettings s;
    s.show_widget_on_start = true;
    s.widget_opacity = 0.85f;
    // Quote, backslash and control byte must survive escaping on save and unescaping on load.
    s.tts_voice = "Microsoft Xiaoxiao \"中文\" \\ \x01";
    s.tts_rate = "+10%";
    s.remind["volume"] = 80;
    s.remind["prepare"] = json::parse(R"({"on": true, "min": 2.5})");
    s.click_through = false;
    s.widget_dock = -3;
    s.widget_anim = 9;
    s.widget_fade = false;
    s.widget_autohide = true;
    s.widget_winw = 1280.5;
    s.widget_layout = json::parse(R"({"v": 2, "scale": 1.25, "rows": [{"components": ["clock", "date"]}]})");
    save_settings(s);
    EXPECT_EQ(load_settings(), s);
}

// Saving what was loaded must reproduce the first file byte for byte, including the large winw and
// the sorted remind keys.
TEST_F(SettingsFile, ReloadedAndSavedAgainIsByteIdentical) {
    ClientSettings s;
    s.widget_opacity = 0.3f;
    s.tts_voice = "晓晓";
    s.remind["volume"] = 80;
    s.remind["enabled"] = false;
    s.widget_winw = 1e21;
    s.widget_layout = json::parse(R"({"v": 2, "rows": [], "scale": 0.1})");
    ASSERT_TRUE(save_settings(s));
    const std::string first = read_text(file());
    ASSERT_TRUE(save_settings(load_settings()));
    EXPECT_EQ(read_text(file()), first);
    EXPECT_NE(first.find("\"remind\": {\n    \"enabled\": false,\n    \"volume\": 80\n  },"), std::string::npos) << first;
    EXPECT_EQ(first.find('\r'), std::string::npos);  // line feeds only, on every system
}

TEST_F(SettingsFile, UnreadableFileIsKeptAsideBeforeTheFirstWrite) {
    // The name under which an unreadable file is kept aside.
    const fs::path bad = folder() / "client-settings.json.bad";
    struct Case {
        std::string what, text, reason;
    };
    const Case cases[] = {
        {"garbage", "garbage \x01\xFF", "不是可读的设置 JSON"},
        {"no object", "\"widget_dock\"", "不是可读的设置 JSON"},
        {"cut short", R"({"show_widget_on_start": true, "widget_dock": 4)", "不是可读的设置 JSON"},
        {"too large", R"({"show_widget_on_start": true, "other": ")" + std::string(kMaxSettingsFileBytes, 'x') + "\"}",
         "超过 1 MiB"},
    };
    ClientSettings changed;
    changed.widget_dock = 3;
    for (const auto& c : cases) {
        // Each case starts with no copy and no log, so the checks below see only this case's
        // effects.
        fs::remove(bad);
        fs::remove(log_file_path());
        write_text(file(), c.text);
        // Loaded twice to show that a load neither logs the fallback again nor writes a copy.
        EXPECT_EQ(load_settings(), ClientSettings{}) << c.what;
        EXPECT_EQ(load_settings(), ClientSettings{}) << c.what;
        EXPECT_EQ(read_text(file()), c.text) << c.what;  // a load never changes it
        EXPECT_FALSE(fs::exists(bad)) << c.what;

        // The first save over an unreadable file first copies it to bad, then writes the new
        // record.
        ASSERT_TRUE(save_settings(changed)) << c.what;
        EXPECT_EQ(read_text(bad), c.text) << c.what;
        EXPECT_EQ(load_settings(), changed) << c.what;
        // Said once per fallback, not at every load.
        EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                      "设置文件无法读取（" + c.reason + "），全部设置改用默认值：" + path_text(file()),
                                      "无法读取的设置文件已另存为 " + path_text(bad)}))
            << c.what;
        // A readable file is replaced as usual and the copy kept stays.
        ASSERT_TRUE(save_settings(ClientSettings{}));
        // A later save over a readable file leaves the kept copy untouched.
        EXPECT_EQ(read_text(bad), c.text) << c.what;
    }
}

TEST_F(SettingsFile, EveryUnreadableFileIsKeptWithoutReplacingAnEarlierCopy) {
    // Three different unreadable texts, each kept under the next free name: .bad, then .bad.2,
    // then .bad.3.
    const std::string texts[] = {"first \x01", R"({"widget_dock": 4)", "[1,]"};
    const fs::path copies[] = {folder() / "client-settings.json.bad", folder() / "client-settings.json.bad.2",
                               folder() / "client-settings.json.bad.3"};
    ClientSettings changed;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        write_text(file(), texts[i]);
        // A distinct dock per round makes each save's record distinguishable on reload.
        changed.widget_dock = static_cast<std::int32_t>(i);
        ASSERT_TRUE(save_settings(changed)) << i;
        EXPECT_EQ(load_settings(), changed) << i;
        for (std::size_t kept = 0; kept <= i; ++kept) EXPECT_EQ(read_text(copies[kept]), texts[kept]) << i;
        EXPECT_EQ(log_messages().back(), "无法读取的设置文件已另存为 " + path_text(copies[i]));
    }
    // A gap left by a copy the user removed is filled first.
    fs::remove(copies[0]);
    write_text(file(), "again");
    ASSERT_TRUE(save_settings(changed));
    EXPECT_EQ(read_text(copies[0]), "again");
    EXPECT_EQ(read_text(copies[1]), texts[1]);
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"client-settings.json", "client-settings.json.bad",
                                                           "client-settings.json.bad.2", "client-settings.json.bad.3"}));
}

TEST_F(SettingsFile, ASaveThatWouldPassTheFileBoundKeepsTheOldFile) {
    ClientSettings old;
    old.widget_dock = 4;
    ASSERT_TRUE(save_settings(old));
    const std::string before = read_text(file());

    // A layout well within its own bound as compact JSON that the file's
    // indented form takes past 1 MiB, and a record that no action makes.
    json wide = json::array();
    // 6000 zeros wrapped in 100 arrays are about 12 KB as compact JSON, but indented inside the
    // file each zero sits on its own line behind about 200 spaces, roughly 1.2 million bytes in
    // all.
    for (int i = 0; i < 6000; ++i) wide.push_back(0);
    for (int i = 0; i < 100; ++i) wide = json::array({wide});
    ASSERT_LT(compact_json_size(wide).value(), kMaxLayoutBytes);
    ClientSettings deep_and_wide;
    deep_and_wide.widget_layout = wide;
    ClientSettings long_voice;
    // A voice of twice kMaxSettingsFileBytes passes the file bound by itself.
    long_voice.tts_voice.assign(2 * kMaxSettingsFileBytes, 'v');

    // Each record must be refused with the size message, leaving the old file, its loaded value
    // and the folder listing unchanged.
    for (const auto* record : {&deep_and_wide, &long_voice}) {
        ASSERT_GT(serialize_settings(*record).size(), kMaxSettingsFileBytes);
        Status st = save_settings(*record);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error(), "保存设置失败：设置文件将超过 1 MiB");
        EXPECT_EQ(read_text(file()), before);
        EXPECT_EQ(load_settings(), old);
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"client-settings.json"});
    }
}

TEST_F(SettingsFile, OneWrongMemberKeepsTheOthersAndIsSaid) {
    // Two members have the wrong type: a quoted dock and a fractional anim.
    const std::string text = R"({"show_widget_on_start": true, "widget_dock": "4", "tts_voice": "晓晓",
                                 "widget_anim": 1.5, "widget_layout": {"v": 2, "rows": []}})";
    write_text(file(), text);
    ClientSettings expected;
    expected.show_widget_on_start = true;
    expected.tts_voice = "晓晓";
    expected.widget_layout = json::parse(R"({"v": 2, "rows": []})");
    // The other members load, the file is left as it is, and loading again logs nothing more.
    EXPECT_EQ(load_settings(), expected);
    EXPECT_EQ(load_settings(), expected);
    EXPECT_EQ(read_text(file()), text);
    ClientSettings changed = load_settings();
    changed.widget_fade = false;
    ASSERT_TRUE(save_settings(changed));
    // A readable file with wrong members is replaced without a copy being kept aside.
    EXPECT_FALSE(fs::exists(folder() / "client-settings.json.bad"));
    EXPECT_EQ(load_settings(), changed);
    // One message for the whole file, naming the fallen fields in field order, joined as shown.
    EXPECT_EQ(log_messages(), std::vector<std::string>{"设置项无法读取，已改用默认值：widget_dock、widget_anim"});
}

TEST_F(SettingsFile, MalformedTextIsRepairedOnWrite) {
    ClientSettings s;
    // The byte 0xFF cannot occur in UTF-8; the save replaces it, so the load returns the sequence
    // below instead of the raw byte.
    s.tts_voice = "a\xFF";
    save_settings(s);
    EXPECT_EQ(load_settings().tts_voice, "a\xEF\xBF\xBD");
}

#ifdef _WIN32

TEST_F(SettingsFile, FileHeldOpenByAnotherProgramIsKept) {
    ASSERT_TRUE(save_settings(ClientSettings{}));
    // Another program has it open and lets nobody delete or replace it.
    HANDLE held = CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ClientSettings changed;
    changed.widget_dock = 5;
    Status st = save_settings(changed);
    // Closed before the asserts so that a failing check cannot leave the file locked for the saves
    // below.
    CloseHandle(held);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().rfind("保存设置失败：", 0), 0u) << st.error();
    EXPECT_EQ(read_text(file()), kDefaultFile);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"client-settings.json"});  // no stray temporary file
    ASSERT_TRUE(save_settings(changed));
    EXPECT_EQ(load_settings(), changed);
}

TEST_F(SettingsFile, AFolderInThePlaceOfTheFileStopsSaving) {
    // A folder with content takes the file's name, so it cannot simply be removed or replaced.
    fs::create_directories(file() / "keep");
    EXPECT_EQ(load_settings(), ClientSettings{});
    Status st = save_settings(ClientSettings{});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().rfind("保存设置失败：", 0), 0u) << st.error();
    EXPECT_TRUE(fs::is_directory(file() / "keep"));
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"client-settings.json"});
}

#else

TEST_F(SettingsFile, FailedWriteKeepsTheOldFile) {
    ClientSettings old;
    old.widget_dock = 4;
    save_settings(old);
    const std::string before = read_text(file());

    // A file-size limit makes the write fail part-way, as a full disk would.
    ClientSettings big;
    big.tts_voice.assign(512 * 1024, 'x');
    // SIGXFSZ is ignored so that passing the limit makes the write fail with an error instead of
    // ending the test process.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 64 KiB is below the 512 KiB record, so the write stops part-way.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_FALSE(save_settings(big));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    // Checked only after the limit is restored, so that reading back is not itself limited.
    EXPECT_EQ(read_text(file()), before);
    EXPECT_EQ(load_settings(), old);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"client-settings.json"});  // no stray temporary file
}

TEST_F(SettingsFile, NoRegularFileInItsPlaceStopsLoadingOrSaving) {
    ClientSettings changed;
    changed.widget_dock = 3;
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* save_error;  // nullptr: the save replaces what was there
    };
    // A null save_error means the save must replace the odd entry and load back; otherwise it must
    // fail with that text and loads stay at defaults.
    const Case cases[] = {
        {"folder", [&] { fs::create_directories(file() / "keep"); }, "Is a directory (os error 21)"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, nullptr},
        {"dangling link", [&] { fs::create_symlink(folder() / "gone", file()); }, nullptr},
        {"settings folder is a file",
         [&] {
             fs::remove_all(folder());
             write_text(folder(), "x");
         },
         "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty settings folder before make puts the odd entry in place.
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make();
        EXPECT_EQ(load_settings(), ClientSettings{}) << c.what;
        Status st = save_settings(changed);
        if (c.save_error) {
            ASSERT_FALSE(st) << c.what;
            EXPECT_EQ(st.error().rfind("保存设置失败：", 0), 0u) << st.error();
            EXPECT_NE(st.error().find(c.save_error), std::string::npos) << st.error();
            EXPECT_EQ(load_settings(), ClientSettings{}) << c.what;
        } else {
            EXPECT_TRUE(st) << c.what << ": " << st.error();
            EXPECT_EQ(load_settings(), changed) << c.what;
        }
        // In the last case the folder is a plain file, so there is no listing to check.
        if (fs::is_directory(folder())) {  // no temporary left behind
            EXPECT_EQ(folder_entries(), std::vector<std::string>{"client-settings.json"}) << c.what;
        }
    }
}

TEST_F(SettingsFile, ReadOnlyFolderKeepsTheOldFile) {
    save_settings(ClientSettings{});
    // Root writes into any folder, so the save runs in a child that is not root.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root() / "config", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder(), read_only);
    // Run in a child so that dropping root does not affect the test process.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        // Extra groups are cleared and the group set before the user, since after setuid the child
        // may no longer change them; exit 3 means the drop failed.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        ClientSettings changed;
        changed.widget_dock = 5;
        Status st = save_settings(changed);
        ::_exit(st ? 0 : st.error().find("Permission denied") != std::string::npos ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Write permission is restored as soon as the child ends, before any assert can end the test
    // early.
    fs::permissions(folder(), fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // the save failed and said why
    EXPECT_EQ(read_text(file()), kDefaultFile);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"client-settings.json"});
}

#endif

TEST_F(SettingsFile, NoRoamingFolderMeansDefaultsAndNoWrites) {
    // From here no settings path can be resolved, so every save must fail and every load give
    // defaults.
    no_roaming_folder();
    EXPECT_FALSE(settings_file_path());
    EXPECT_EQ(save_settings(ClientSettings{}).error(), "保存设置失败：没有可用的设置文件夹");
    EXPECT_EQ(load_settings(), ClientSettings{});
    // The load must not create the settings folder when there is no roaming folder.
    EXPECT_FALSE(fs::exists(root() / "config" / "com.orvk.qvl"));
}

}  // namespace
}  // namespace tessly
