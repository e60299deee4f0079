// The pages' speech synthesis over the fake host's engine: voice choice, the
// one queue of all windows, events, cancel, a missing engine, and the checks
// of the speech operations.
#include "shell/speech.h"

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

using nlohmann::json;
using platform::SpeechProgress;
using platform::Voice;

// Both fixture windows load this page; calls from another URL or window are refused in
// ArgumentsAndChecks.
constexpr const char* kPage = "qvl://app/app/index.html";

TEST(PickVoice, NameThenLanguageThenDefault) {
    // The second element is the language tag; one voice has none and so can only match by name.
    const std::vector<Voice> voices = {
        {"English (America)", "en-US"}, {"Chinese (Cantonese)", ""}, {"Mandarin", "zh"},
        {"Mandarin Taiwan", "zh-TW"}, {"Huihui", "zh-CN"}};
    struct Case {
        std::string name, lang, want;
    };
    // "zh-HK" finds no exact tag and falls to the first voice whose primary language is zh, so
    // Mandarin beats the later zh-TW and zh-CN voices. "en" matches en-US through the voice's
    // primary language.
    const Case cases[] = {
        {"Mandarin", "en-US", "Mandarin"},  // the named voice wins over the language
        {"No such voice", "zh-CN", "Huihui"},
        {"", "zh_cn", "Huihui"},            // case and "_" do not matter
        {"", "zh-TW", "Mandarin Taiwan"},
        {"", "zh-HK", "Mandarin"},          // primary language, first in the list
        {"", "en", "English (America)"},
        {"", "fr-FR", ""},                  // nothing fits: the engine's default
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_voice(voices, c.name, c.lang), c.want) << c.name << "|" << c.lang;
}

class SpeechTest : public testing::ShellTest {
protected:
    // Page calls go to handle_page_call on the app, and the recorded host calls are cleared so
    // each test sees only its own.
    void SetUp() override {
        ShellTest::SetUp();
        host.set_page_call_handler([this](const platform::PageCall& c) { return handle_page_call(*app, c); });
        for (const char* label : {"main", "settings"}) {
            platform::WindowSpec spec;
            spec.label = label;
            spec.url = kPage;
            host.create_window(spec);
        }
        host.calls.clear();
    }
    // op is prefixed with "plugin:speech|" and args are sent as JSON text, as a page would send
    // them.
    Result<std::string> call(const std::string& op, const json& args, const std::string& label = "main",
                             const std::string& url = kPage) {
        return host.page_call(label, url, "plugin:speech|" + op, args.dump());
    }
    // The answer's text is the utterance id; a failed call records a failure and returns 0.
    std::uint64_t speak(const std::string& text, const std::string& label = "main", json extra = json::object()) {
        extra["text"] = text;
        auto r = call("speak", extra, label);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? std::stoull(r.value()) : 0;
    }
    // Exactly one voice request may be outstanding; it is removed before being answered, so any
    // request the answer starts is seen afresh.
    void answer_voices(Result<std::vector<Voice>> r) {
        ASSERT_EQ(host.voice_requests.size(), 1u);
        auto h = std::move(host.voice_requests.front());
        host.voice_requests.clear();
        h(std::move(r));
    }
    // i indexes host.said, the utterances in the order the engine was given them.
    void progress(std::size_t i, SpeechProgress::Kind kind, std::string error = {}) {
        host.said.at(i).progress(SpeechProgress{kind, std::move(error)});
    }
    // The "speech://utterance" events as "label type id [error]".
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& e : host.emitted) {
            if (e.event != "speech://utterance") continue;
            json p = json::parse(e.payload);
            out.push_back(e.label + " " + p["type"].get<std::string>() + " " + std::to_string(p["id"].get<int>()) +
                          (p.contains("error") ? " " + p["error"].get<std::string>() : ""));
        }
        return out;
    }
    // The third value marks the default voice and appears as "default" in the voices payload.
    const std::vector<Voice> kVoices{{"English", "en", true}, {"Chinese (Mandarin)", "zh", false}};
};

TEST_F(SpeechTest, VoicesAreListedOnceAndSentToEveryWindowThatAsked) {
    // The first call answers at once with ready false and starts the single request that the
    // settings window's call joins.
    EXPECT_EQ(json::parse(call("voices", json::object()).value()), (json{{"ready", false}, {"voices", json::array()}}));
    EXPECT_TRUE(call("voices", json::object(), "settings"));
    EXPECT_EQ(host.voice_requests.size(), 1u);
    answer_voices(kVoices);
    const json want = {{"ready", true},
                       {"voices", {{{"name", "English"}, {"lang", "en"}, {"default", true}},
                                   {{"name", "Chinese (Mandarin)"}, {"lang", "zh"}, {"default", false}}}}};
    ASSERT_EQ(host.emitted.size(), 2u);
    for (const auto& e : host.emitted) {
        EXPECT_EQ(e.event, "speech://voices");
        EXPECT_EQ(json::parse(e.payload), want);
    }
    EXPECT_EQ(host.emitted[0].label, "main");
    EXPECT_EQ(host.emitted[1].label, "settings");
    // Once answered, the list is served from memory with no new request and no new event.
    EXPECT_EQ(json::parse(call("voices", json::object()).value()), want);
    EXPECT_TRUE(host.voice_requests.empty());
    EXPECT_EQ(host.emitted.size(), 2u);
}

TEST_F(SpeechTest, OneQueueForAllWindowsInOrder) {
    const auto a = speak("上课", "main", {{"lang", "zh-CN"}, {"rate", 1.5}, {"volume", 0.45}});
    const auto b = speak("试听", "settings");
    // Ids grow across windows, since all windows share one queue.
    EXPECT_LT(a, b);
    EXPECT_TRUE(host.said.empty());  // the answer goes out before anything is said
    // Nothing reaches the engine until the host has drained and the voice list is in, since a
    // voice is chosen by language from that list.
    host.drain();
    answer_voices(kVoices);
    ASSERT_EQ(host.said.size(), 1u);
    EXPECT_EQ(host.said[0].utterance.text, "上课");
    EXPECT_EQ(host.said[0].utterance.voice, "Chinese (Mandarin)");  // by its language
    EXPECT_DOUBLE_EQ(host.said[0].utterance.rate, 1.5);
    EXPECT_DOUBLE_EQ(host.said[0].utterance.volume, 0.45);

    progress(0, SpeechProgress::Kind::Started);
    ASSERT_EQ(host.said.size(), 1u);  // nothing talks over it
    // The next utterance goes to the engine only after the previous one has ended.
    progress(0, SpeechProgress::Kind::Ended);
    ASSERT_EQ(host.said.size(), 2u);
    EXPECT_EQ(host.said[1].utterance.voice, "");  // no language: the engine's default
    // A failure ends the utterance, so its later Ended has no event; id 2 has no start because no
    // Started was fed.
    progress(1, SpeechProgress::Kind::Failed, "synthesis-failed");
    progress(1, SpeechProgress::Kind::Ended);  // after the end: ignored
    EXPECT_EQ(events(), (std::vector<std::string>{"main start 1", "main end 1", "settings error 2 synthesis-failed"}));
}

TEST_F(SpeechTest, CancelDropsTheWindowsUtterancesOnly) {
    speak("one");
    speak("two");
    speak("three", "settings");
    host.drain();
    answer_voices(kVoices);
    progress(0, SpeechProgress::Kind::Started);
    host.calls.clear();
    ASSERT_TRUE(call("cancel", json::object()));
    // Main's waiting utterance is dropped with "canceled" before the speaking one is stopped and
    // reported "interrupted", then settings' utterance is said.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"emit_to main speech://utterance", "speech_stop",
                                                    "emit_to main speech://utterance", "speech_say  three"}));
    EXPECT_EQ(events(), (std::vector<std::string>{"main start 1", "main error 2 canceled", "main error 1 interrupted"}));
    ASSERT_EQ(host.said.size(), 2u);
    EXPECT_EQ(host.said[1].utterance.text, "three");
    progress(0, SpeechProgress::Kind::Ended);  // the stopped one's late end: ignored
    EXPECT_EQ(events().size(), 3u);
    // With nothing of main's left, a second cancel stops nothing.
    ASSERT_TRUE(call("cancel", json::object()));  // nothing of main left: settings goes on
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "speech_stop"), 1);
    progress(1, SpeechProgress::Kind::Started);
    progress(1, SpeechProgress::Kind::Ended);
    EXPECT_EQ(events().back(), "settings end 3");
}

TEST_F(SpeechTest, EmptyTextStartsAndEndsWithoutTheEngine) {
    // Empty text still waits for the voice list, then gets start and end events without the engine
    // being called.
    speak("");
    host.drain();
    answer_voices(kVoices);
    EXPECT_TRUE(host.said.empty());
    EXPECT_EQ(events(), (std::vector<std::string>{"main start 1", "main end 1"}));
}

TEST_F(SpeechTest, MissingEngineMeansNoVoicesAndErrors) {
    EXPECT_TRUE(call("voices", json::object()));
    speak("上课");
    host.drain();
    // A failed voice request is logged and counts as ready with no voices.
    answer_voices(error("Connection to speech-dispatcher failed"));
    EXPECT_TRUE(logged("语音引擎不可用：Connection to speech-dispatcher failed"));
    ASSERT_FALSE(host.emitted.empty());
    EXPECT_EQ(json::parse(host.emitted[0].payload), (json{{"ready", true}, {"voices", json::array()}}));
    // The host's engine refuses what it is given; the page hears why.
    ASSERT_EQ(host.said.size(), 1u);
    progress(0, SpeechProgress::Kind::Failed, "synthesis-unavailable");
    EXPECT_EQ(events(), (std::vector<std::string>{"main error 1 synthesis-unavailable"}));
}

TEST_F(SpeechTest, ArgumentsAndChecks) {
    struct Case {
        std::string op;
        json args;
        std::string error;
    };
    // Each refusal must give exactly this error text; "pause" is refused as not allowed.
    const Case refused[] = {
        {"speak", json::object(), "command plugin:speech|speak missing required key text"},
        {"speak", {{"text", 3}}, "invalid args `text` for command `plugin:speech|speak`: invalid type: integer `3`, expected a string"},
        {"speak", {{"text", "a"}, {"rate", "fast"}},
         "invalid args `rate` for command `plugin:speech|speak`: invalid type: string \"fast\", expected f64"},
        {"speak", {{"text", "a"}, {"voice", false}},
         "invalid args `voice` for command `plugin:speech|speak`: invalid type: boolean `false`, expected a string"},
        {"pause", json::object(), "Command plugin:speech|pause not allowed by ACL"},
    };
    for (const auto& c : refused) {
        auto r = call(c.op, c.args);
        ASSERT_FALSE(r) << c.op << c.args;
        EXPECT_EQ(r.error(), c.error);
    }
    // Other origins and other windows get nothing.
    for (const auto& [label, url] : {std::pair{"main", "https://school.example/app/index.html"},
                                     std::pair{"main", "qvl://x@app/app/index.html"},
                                     std::pair{"other", kPage}}) {
        auto r = call("speak", {{"text", "a"}}, label, url);
        ASSERT_FALSE(r) << label << url;
        EXPECT_EQ(r.error(), "Command plugin:speech|speak not allowed by ACL");
    }
    // Out-of-range numbers are clamped; null means the default.
    speak("x", "main", {{"rate", 50}, {"pitch", -1}, {"volume", nullptr}});
    host.drain();
    answer_voices(kVoices);
    ASSERT_EQ(host.said.size(), 1u);
    EXPECT_DOUBLE_EQ(host.said[0].utterance.rate, 10);
    EXPECT_DOUBLE_EQ(host.said[0].utterance.pitch, 0);
    EXPECT_DOUBLE_EQ(host.said[0].utterance.volume, 1);
}

}  // namespace
}  // namespace tessly
