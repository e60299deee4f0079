#pragma once
// The pages' speech synthesis, backed by the host's speech engine: one queue
// for all windows, so utterances never talk over each other. Page calls answer
// at once; what the engine does later reaches the calling window as events:
//   "speech://voices"     {ready, voices: [{name, lang, default}]}
//   "speech://utterance"  {id, type: "start" | "end" | "error", error?}
// Runs on the loop thread only.

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host.h"

namespace tessly {

class App;

// The voice to use: the one named, else the first whose language matches
// `lang` (the whole tag, then its primary language), else none (the engine's
// default). Tags compare without case, "_" counting as "-".
std::string pick_voice(const std::vector<platform::Voice>& voices, const std::string& name,
                       const std::string& lang);

class Speech {
public:
    explicit Speech(App& app) : app_(app) {}

    // {ready, voices}; while the engine is still listing them, ready is false
    // and the caller gets "speech://voices" once they are known.
    nlohmann::json voices(const std::string& label);
    // Queues the utterance; answers its id.
    std::uint64_t speak(const std::string& label, platform::Utterance utterance);
    // Drops the window's queued utterances ("canceled") and stops its current
    // one ("interrupted").
    void cancel(const std::string& label);

private:
    struct Item {
        std::uint64_t id = 0;
        std::string label;
        platform::Utterance utterance;
    };
    enum class VoiceList { Unknown, Asking, Known };

    void pump();
    void on_voices(Result<std::vector<platform::Voice>> r);
    void on_progress(std::uint64_t id, const platform::SpeechProgress& p);
    void send(const Item& item, const char* type, const std::string& error = {});
    nlohmann::json voices_json() const;

    App& app_;
    VoiceList list_ = VoiceList::Unknown;
    std::vector<platform::Voice> voices_;
    std::set<std::string> waiting_for_voices_;
    std::deque<Item> queue_;
    std::optional<Item> current_;
    std::uint64_t next_id_ = 1;
};

}  // namespace tessly
