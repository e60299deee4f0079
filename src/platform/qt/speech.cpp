/*
 * Runs text-to-speech with the engine on its own thread. `SpeechWorker` lives on that thread: it
 * creates the engine, reports its voices through `ready`, and turns the engine's state changes
 * into `progress` signals tagged with the utterance's serial. `QtSpeech` lives on the loop thread
 * and starts the thread only on the first `voices` or `say`. Until the engine answers, it queues
 * voice requests and keeps one pending utterance. Two timers bound the waits: a late engine puts
 * it in `Down` for good, and an utterance that never starts is failed and stopped.
 */
#include "platform/qt/speech.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace tessly::qt {

namespace {

// Twenty seconds for the engine to answer with `ready`, ten for a forwarded utterance to reach
// `Speaking`.
constexpr int kInitDeadlineMs = 20000;
constexpr int kStartDeadlineMs = 10000;

// espeak-ng's voices come through speech-dispatcher without a locale; their
// names begin with the language's English name ("Chinese (Mandarin, …)").
QString lang_from_name(const QString& name) {
    // Built once, on the first call; each entry pairs a language's English name with its BCP 47
    // tag.
    static const auto table = [] {
        std::vector<std::pair<QString, QString>> out;
        for (int l = QLocale::Abkhazian; l <= QLocale::LastLanguage; ++l) {
            const auto lang = QLocale::Language(l);
            const QString n = QLocale::languageToString(lang);
            const QLocale loc(lang);
            // Skips languages with no name, and those whose `QLocale` resolves to another
            // language.
            if (n.isEmpty() || loc.language() != lang) continue;
            out.emplace_back(n, loc.bcp47Name());
        }
        // The longest name first: "Chinese" must not shadow a longer one.
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return out;
    }();
    for (const auto& [n, tag] : table) {
        if (!name.startsWith(n)) continue;
        // The match must end at a word boundary: the whole name, or the name followed by a space
        // or '+'. "Chinese (Mandarin, …)" matches "Chinese" because the next character is a space.
        if (name.size() == n.size() || name[n.size()] == ' ' || name[n.size()] == '+') return tag;
    }
    // An empty tag when no language name starts the voice name.
    return {};
}

QString lang_of(const QVoice& v) {
    // A voice with a real locale uses it; only `C`-locale voices fall back to their name.
    if (v.locale().language() != QLocale::C) return v.locale().bcp47Name();
    return lang_from_name(v.name());
}

// The web's rate (0.1 .. 10, 1 normal) on Qt's scale (-1 .. 1, 0 normal):
// each doubling is half of Qt's range.
double qt_rate(double rate) { return std::clamp(std::log2(std::max(rate, 0.01)) / 2, -1.0, 1.0); }

}  // namespace

// ---- engine thread ----------------------------------------------------------

void SpeechWorker::start() {
    // `tts_` stays null, so every later `say` fails at once with synthesis-unavailable.
    if (QTextToSpeech::availableEngines().isEmpty()) {
        emit ready({}, {}, {}, QStringLiteral("没有语音引擎"));
        return;
    }
    tts_ = new QTextToSpeech(this);
    // An engine already in `Error` after construction is discarded; a fixed message stands in when
    // it gives no error text.
    if (tts_->state() == QTextToSpeech::Error) {
        const QString why = tts_->errorString();
        delete tts_;
        tts_ = nullptr;
        emit ready({}, {}, {}, why.isEmpty() ? QStringLiteral("语音引擎启动失败") : why);
        return;
    }
    voices_ = tts_->availableVoices();
    QStringList names, langs;
    for (const auto& v : voices_) {
        names << v.name();
        langs << lang_of(v);
    }
    // Connected only after the voices are listed; from here on, state changes drive `on_state`.
    connect(tts_, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State s) { on_state(int(s)); });
    emit ready(names, langs, tts_->voice().name(), {});
}

void SpeechWorker::say(quint64 serial, const QString& text, const QString& voice, double rate,
                       double pitch, double volume) {
    if (!tts_) {
        emit progress(serial, Failed, QStringLiteral("synthesis-unavailable"));
        return;
    }
    // Settings first: an engine may report a setting it cannot take as an
    // error, which is not this utterance's failure.
    current_ = 0;
    // A voice name that is not found leaves the engine's current voice in place.
    if (!voice.isEmpty()) {
        for (const auto& v : voices_)
            if (v.name() == voice) {
                tts_->setVoice(v);
                break;
            }
    }
    tts_->setRate(qt_rate(rate));
    // Pitch 1 is normal on the web's scale and 0 on Qt's: for example, 1.5 becomes 0.5, and 3 is
    // clamped to 1.
    tts_->setPitch(std::clamp(pitch - 1, -1.0, 1.0));
    tts_->setVolume(std::clamp(volume, 0.0, 1.0));
    current_ = serial;
    // With `started_` false, a `Ready` left over from the previous utterance is not taken as this
    // one's end.
    started_ = false;
    tts_->say(text);
}

void SpeechWorker::stop() {
    // With `current_` at 0, the `Ready` that the stop causes reports nothing.
    current_ = 0;
    if (tts_) tts_->stop();
}

// Runs on the engine thread, so the engine is deleted on the thread that created it. Quitting the
// thread lets `shutdown`'s wait return.
void SpeechWorker::finish() {
    delete tts_;
    tts_ = nullptr;
    deleteLater();
    thread()->quit();
}

void SpeechWorker::on_state(int state) {
    if (!current_) return;
    switch (state) {
        case QTextToSpeech::Speaking:
            if (!started_) {
                started_ = true;
                emit progress(current_, Started, {});
            }
            break;
        case QTextToSpeech::Ready:
            // A Ready before Speaking belongs to what was stopped for this one.
            if (started_) {
                emit progress(current_, Ended, {});
                current_ = 0;
            }
            break;
        case QTextToSpeech::Error:
            // An error fails the utterance whether or not it had started.
            emit progress(current_, Failed, QStringLiteral("synthesis-failed"));
            current_ = 0;
            break;
        default: break;
    }
}

// ---- loop thread --------------------------------------------------------------

QtSpeech::QtSpeech(QObject* parent) : QObject(parent) {
    init_deadline_.setSingleShot(true);
    init_deadline_.setInterval(kInitDeadlineMs);
    // Going down is final: every waiter, and any pending utterance, hears the error.
    connect(&init_deadline_, &QTimer::timeout, this, [this] { go_down("语音引擎启动超时"); });
    start_deadline_.setSingleShot(true);
    start_deadline_.setInterval(kStartDeadlineMs);
    // The handler hears the failure first; the queued stop then halts whatever the engine may
    // still start.
    connect(&start_deadline_, &QTimer::timeout, this, [this] {
        fail_current("synthesis-failed");
        QMetaObject::invokeMethod(worker_, &SpeechWorker::stop, Qt::QueuedConnection);
    });
}

QtSpeech::~QtSpeech() { shutdown(); }

void QtSpeech::ensure_started() {
    // Only `Idle` starts the thread, so an engine that went down is never started again.
    if (state_ != State::Idle) return;
    state_ = State::Starting;
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("speech"));
    worker_ = new SpeechWorker();
    // Created without a parent so it can move; from now on its invoked methods run on `thread_`.
    worker_->moveToThread(thread_);
    connect(worker_, &SpeechWorker::ready, this, &QtSpeech::on_ready, Qt::QueuedConnection);
    connect(worker_, &SpeechWorker::progress, this, &QtSpeech::on_progress, Qt::QueuedConnection);
    thread_->start();
    QMetaObject::invokeMethod(worker_, &SpeechWorker::start, Qt::QueuedConnection);
    init_deadline_.start();
}

void QtSpeech::voices(platform::VoicesHandler done) {
    // `Up` and `Down` answer at once; otherwise the request waits for `on_ready` or `go_down`.
    if (state_ == State::Up) {
        done(voices_);
        return;
    }
    if (state_ == State::Down) {
        done(error(down_reason_));
        return;
    }
    voice_waiters_.push_back(std::move(done));
    ensure_started();
}

void QtSpeech::say(const platform::Utterance& u, platform::SpeechHandler progress) {
    // Whatever was said before is replaced: its handler hears nothing more.
    if (current_ && state_ == State::Up) QMetaObject::invokeMethod(worker_, &SpeechWorker::stop, Qt::QueuedConnection);
    start_deadline_.stop();
    pending_.reset();
    // Serials start at 1, so 0 always means "none". Progress carrying an older serial is dropped
    // in `on_progress`.
    current_ = next_serial_++;
    handler_ = std::move(progress);
    if (state_ == State::Down) {
        fail_current("synthesis-unavailable");
        return;
    }
    Pending p{current_, u};
    if (state_ == State::Up) {
        forward(p);
        return;
    }
    // At most one utterance waits; a later `say` resets it and takes its place.
    pending_ = std::move(p);
    ensure_started();
}

void QtSpeech::forward(const Pending& p) {
    const auto& u = p.utterance;
    QMetaObject::invokeMethod(worker_, "say", Qt::QueuedConnection, Q_ARG(quint64, p.serial),
                              Q_ARG(QString, QString::fromStdString(u.text)),
                              Q_ARG(QString, QString::fromStdString(u.voice)), Q_ARG(double, u.rate),
                              Q_ARG(double, u.pitch), Q_ARG(double, u.volume));
    start_deadline_.start();
}

void QtSpeech::stop() {
    start_deadline_.stop();
    pending_.reset();
    current_ = 0;
    // With no handler, late progress and a firing deadline both reach nobody.
    handler_ = nullptr;
    if (state_ == State::Up) QMetaObject::invokeMethod(worker_, &SpeechWorker::stop, Qt::QueuedConnection);
}

void QtSpeech::on_ready(const QStringList& names, const QStringList& langs,
                        const QString& default_name, const QString& error_text) {
    // A `ready` arriving after the init deadline has already gone down is ignored.
    if (state_ != State::Starting) return;  // too late: given up already
    init_deadline_.stop();
    if (!error_text.isEmpty()) {
        go_down(error_text.toStdString());
        return;
    }
    state_ = State::Up;
    for (int i = 0; i < names.size(); ++i)
        voices_.push_back({names[i].toStdString(), langs.value(i).toStdString(), names[i] == default_name});
    // Moved out before the calls, so a waiter that asks for voices again is answered directly, now
    // that the state is `Up`.
    auto waiters = std::move(voice_waiters_);
    voice_waiters_.clear();
    for (auto& w : waiters) w(voices_);
    if (pending_) {
        Pending p = std::move(*pending_);
        pending_.reset();
        forward(p);
    }
}

void QtSpeech::go_down(const std::string& why) {
    state_ = State::Down;
    down_reason_ = why;
    auto waiters = std::move(voice_waiters_);
    voice_waiters_.clear();
    for (auto& w : waiters) w(error(why));
    if (pending_) {
        pending_.reset();
        fail_current("synthesis-unavailable");
    }
}

void QtSpeech::on_progress(quint64 serial, int kind, const QString& error_text) {
    // Drops progress for a replaced or stopped utterance.
    if (serial != current_ || !handler_) return;
    platform::SpeechProgress p;
    if (kind == SpeechWorker::Started) {
        // `Started` keeps the handler for the end that follows; only the start deadline is
        // cleared.
        start_deadline_.stop();
        p.kind = platform::SpeechProgress::Kind::Started;
        handler_(p);
        return;
    }
    // State is cleared before the call, so the handler may start a new `say` without its new
    // handler being overwritten.
    auto h = std::move(handler_);
    handler_ = nullptr;
    current_ = 0;
    start_deadline_.stop();
    p.kind = kind == SpeechWorker::Ended ? platform::SpeechProgress::Kind::Ended
                                         : platform::SpeechProgress::Kind::Failed;
    p.error = error_text.toStdString();
    h(p);
}

void QtSpeech::fail_current(const std::string& error_code) {
    // Without a handler there is nothing to fail; the start deadline firing after `stop` lands
    // here.
    if (!handler_) return;
    auto h = std::move(handler_);
    handler_ = nullptr;
    current_ = 0;
    h(platform::SpeechProgress{platform::SpeechProgress::Kind::Failed, error_code});
}

void QtSpeech::shutdown() {
    init_deadline_.stop();
    start_deadline_.stop();
    handler_ = nullptr;
    voice_waiters_.clear();
    // A client still `Idle` never made a thread, so there is nothing to end.
    if (!thread_) return;
    QMetaObject::invokeMethod(worker_, &SpeechWorker::finish, Qt::QueuedConnection);
    // A thread still inside a stuck engine call is left to the process's end:
    // destroying a running QThread would abort.
    if (thread_->wait(2000)) delete thread_;
    // Cleared even when the thread is left running, so the destructor's second `shutdown` queues
    // nothing more.
    thread_ = nullptr;
    worker_ = nullptr;
}

}  // namespace tessly::qt
