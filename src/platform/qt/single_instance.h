#pragma once
// One client per user. The authority is the instance lock (instance_lock.h),
// held for the client's whole life; a local socket that only this user can
// reach carries the hand-over: a second launch sends its arguments and
// working folder to the lock's holder and waits for its answer.

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QLocalServer;

namespace tessly::qt {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList& args, const QString& cwd)>;

    enum class HandOver {
        taken,       // the running client took the message: this process ends with 0
        owner_gone,  // the holder ended meanwhile and this process took the lock
        no_answer,   // the holder lives but did not answer in time
    };

    explicit SingleInstance(const QString& identifier, QObject* parent = nullptr);

    // Sends the message to the running client and waits up to `patience`
    // for its answer; a client still starting has not yet listened, so
    // connecting is tried again until then. `take_lock` is asked between
    // tries: true when the lock was free and is now this process's.
    HandOver hand_over(const QStringList& args, const QString& cwd, std::chrono::milliseconds patience,
                       const std::function<bool()>& take_lock);
    // Becomes the running client; false when the socket cannot be set up.
    // Only the lock's holder listens, so a socket file found here is a dead
    // client's and is replaced when replace_stale is set.
    bool listen(bool replace_stale);
    void set_handler(Handler h) { handler_ = std::move(h); }

    const QString& socket_name() const { return name_; }

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    Handler handler_;
};

}  // namespace tessly::qt
