/*
 * Plays the pages' utterances one at a time from a single queue shared by every window. speak
 * appends an item and posts pump to the loop. pump waits for the voice list, asking the host only
 * once, then makes the front item current_, picks its voice and hands it to the host. on_progress
 * reports the start and, on end or error, clears current_ and pumps again. cancel drops a window's
 * queued items and stops its current one. Every event goes only to the item's own window through
 * send.
 */
#include "shell/speech.h"

#include <algorithm>
#include <cctype>

#include "core/log.h"
#include "shell/app.h"

namespace tessly {

using nlohmann::json;

namespace {

// For example, "EN_us" becomes "en-us".
std::string norm_tag(std::string tag) {
    for (char& c : tag) c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return tag;
}

// For example, "en-us" gives "en". A tag without '-' is returned whole, since find gives npos.
std::string primary(const std::string& tag) { return tag.substr(0, tag.find('-')); }

// Prints only in builds with TESSLY_TEST_PAGES.
void trace([[maybe_unused]] const App& app, [[maybe_unused]] const std::string& line) {
#ifdef TESSLY_TEST_PAGES
    app.print_line(single_line("[trace] speech " + line));
#endif
}

}  // namespace

std::string pick_voice(const std::vector<platform::Voice>& voices, const std::string& name,
                       const std::string& lang) {
    // An exact name match wins even when its language differs from lang.
    if (!name.empty())
        for (const auto& v : voices)
            if (v.name == name) return v.name;
    const std::string want = norm_tag(lang);
    if (want.empty()) return {};
    for (const auto& v : voices)
        if (norm_tag(v.lang) == want) return v.name;
    // Primary-language fallback. For example, a wanted "en-gb" with only "en_US" offered matches
    // here on "en". Voices with no language are skipped.
    for (const auto& v : voices)
        if (!v.lang.empty() && primary(norm_tag(v.lang)) == primary(want)) return v.name;
    return {};
}

json Speech::voices_json() const {
    json list = json::array();
    for (const auto& v : voices_)
        list.push_back({{"name", v.name}, {"lang", v.lang}, {"default", v.is_default}});
    // ready becomes true once the list is Known, even after the engine failed and the list is
    // empty.
    return json{{"ready", list_ == VoiceList::Known}, {"voices", std::move(list)}};
}

json Speech::voices(const std::string& label) {
    // The set holds each window once, so repeated calls before the answer give it one event. The
    // Asking state keeps the host from being asked twice.
    if (list_ != VoiceList::Known) {
        waiting_for_voices_.insert(label);
        if (list_ == VoiceList::Unknown) {
            list_ = VoiceList::Asking;
            app_.host.speech_voices([this](auto r) { on_voices(std::move(r)); });
        }
    }
    return voices_json();
}

void Speech::on_voices(Result<std::vector<platform::Voice>> r) {
    // Marked Known even on failure, so the host is not asked again; voices_ then stays empty and
    // every utterance uses the engine default.
    list_ = VoiceList::Known;
    if (r) {
        voices_ = std::move(r.value());
    } else {
        app_.log("语音引擎不可用：" + r.error());
    }
    const std::string payload = voices_json().dump();
    // Emit failures are ignored. pump then starts any utterances that were waiting for the list.
    for (const auto& label : waiting_for_voices_) (void)app_.host.emit_to(label, "speech://voices", payload);
    waiting_for_voices_.clear();
    pump();
}

std::uint64_t Speech::speak(const std::string& label, platform::Utterance utterance) {
    // Ids rise from 1 and are shared across all windows.
    Item item{next_id_++, label, std::move(utterance)};
    const std::uint64_t id = item.id;
    queue_.push_back(std::move(item));
    // The answer (the id) goes out before any event of this utterance.
    app_.host.post([this] { pump(); });
    return id;
}

void Speech::cancel(const std::string& label) {
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->label != label) {
            ++it;
            continue;
        }
        send(*it, "error", "canceled");
        it = queue_.erase(it);
    }
    // current_ is cleared before the stop, so a later callback for the stopped id fails
    // on_progress's check and is ignored.
    if (current_ && current_->label == label) {
        Item gone = std::move(*current_);
        current_.reset();
        app_.host.speech_stop();
        send(gone, "error", "interrupted");
        pump();
    }
}

// Starts the next utterance when nothing is being said; the voice list comes
// first, since the voice is chosen from it.
void Speech::pump() {
    // One utterance at a time: a busy engine or an empty queue does nothing.
    if (current_ || queue_.empty()) return;
    if (list_ != VoiceList::Known) {
        if (list_ == VoiceList::Unknown) {
            list_ = VoiceList::Asking;
            app_.host.speech_voices([this](auto r) { on_voices(std::move(r)); });
        }
        return;
    }
    current_ = std::move(queue_.front());
    queue_.pop_front();
    // A copy, so current_ keeps the requested voice name while u carries the picked one.
    platform::Utterance u = current_->utterance;
    u.voice = pick_voice(voices_, u.voice, u.lang);
    trace(app_, current_->label + " say " + std::to_string(current_->id) + " [" + u.voice + "] " + u.text);
    if (u.text.empty()) {
        // Nothing to say: it starts and ends at once, as in a browser.
        Item done = std::move(*current_);
        current_.reset();
        send(done, "start");
        send(done, "end");
        // Empty utterances are finished one after another by this recursion until a non-empty one
        // or the end of the queue.
        pump();
        return;
    }
    const std::uint64_t id = current_->id;
    app_.host.speech_say(u, [this, id](const platform::SpeechProgress& p) { on_progress(id, p); });
}

void Speech::on_progress(std::uint64_t id, const platform::SpeechProgress& p) {
    // Callbacks for an utterance that was stopped or already finished are dropped by the id check.
    if (!current_ || current_->id != id) return;  // stopped or replaced
    using K = platform::SpeechProgress::Kind;
    if (p.kind == K::Started) {
        send(*current_, "start");
        return;
    }
    Item done = std::move(*current_);
    current_.reset();
    // Any kind other than Started or Ended counts as an error, with "synthesis-failed" when the
    // host gives no reason.
    if (p.kind == K::Ended)
        send(done, "end");
    else
        send(done, "error", p.error.empty() ? "synthesis-failed" : p.error);
    pump();
}

void Speech::send(const Item& item, const char* type, const std::string& error) {
    json payload{{"id", item.id}, {"type", type}};
    // The error member appears only when there is an error text.
    if (!error.empty()) payload["error"] = error;
    trace(app_, item.label + " " + type + " " + std::to_string(item.id) + (error.empty() ? "" : " " + error));
    (void)app_.host.emit_to(item.label, "speech://utterance", payload.dump());
}

}  // namespace tessly
