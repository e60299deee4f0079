#pragma once
// Speech synthesis over Qt TextToSpeech. The engine lives on a thread of its
// own: starting it (speech-dispatcher may have to be spawned) and listing its
// voices block for seconds, and a stuck engine must never stall the loop.
// `QtSpeech` lives on the loop thread, talks to the engine thread through
// queued calls, and gives up on an engine that does not answer in time.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVoice>
#include <optional>
#include <vector>

#include "platform/host.h"

class QThread;
class QTextToSpeech;

namespace tessly::qt {

// Lives on the engine thread.
class SpeechWorker : public QObject {
    Q_OBJECT
public:
    enum Kind { Started, Ended, Failed };

    // Creates the engine; answers with ready().
    Q_INVOKABLE void start();
    Q_INVOKABLE void say(quint64 serial, const QString& text, const QString& voice, double rate,
                         double pitch, double volume);
    Q_INVOKABLE void stop();
    // Deletes the engine and then itself, on its own thread.
    Q_INVOKABLE void finish();

signals:
    // `error` is empty when the engine is up.
    void ready(const QStringList& names, const QStringList& langs, const QString& default_name,
               const QString& error);
    void progress(quint64 serial, int kind, const QString& error);

private:
    void on_state(int state);

    QTextToSpeech* tts_ = nullptr;
    QList<QVoice> voices_;
    quint64 current_ = 0;
    bool started_ = false;
};

class QtSpeech : public QObject {
    Q_OBJECT
public:
    explicit QtSpeech(QObject* parent = nullptr);
    ~QtSpeech() override;

    void voices(platform::VoicesHandler done);
    void say(const platform::Utterance& u, platform::SpeechHandler progress);
    void stop();
    // Ends the engine thread; one that does not end in time is left behind.
    void shutdown();

private:
    enum class State { Idle, Starting, Up, Down };
    struct Pending {
        quint64 serial;
        platform::Utterance utterance;
    };

    void ensure_started();
    void on_ready(const QStringList& names, const QStringList& langs, const QString& default_name,
                  const QString& error);
    void on_progress(quint64 serial, int kind, const QString& error);
    void go_down(const std::string& why);
    void forward(const Pending& p);
    void fail_current(const std::string& error);

    State state_ = State::Idle;
    std::string down_reason_;
    QThread* thread_ = nullptr;
    SpeechWorker* worker_ = nullptr;
    std::vector<platform::Voice> voices_;
    std::vector<platform::VoicesHandler> voice_waiters_;
    std::optional<Pending> pending_;  // said before the engine was up
    quint64 next_serial_ = 1;
    quint64 current_ = 0;
    platform::SpeechHandler handler_;
    QTimer start_deadline_;  // for the current utterance to start
    QTimer init_deadline_;   // for the engine to come up
};

}  // namespace tessly::qt
