#pragma once
// One client per user: a local socket that only this user can reach. A second
// launch hands its arguments and working folder to the running client.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace tessly::qt {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList& args, const QString& cwd)>;

    explicit SingleInstance(const QString& identifier, QObject* parent = nullptr);

    // True when a running client took the hand-over (this process then exits 0).
    bool hand_over(const QStringList& args, const QString& cwd);
    // Becomes the running client; false when the socket cannot be set up.
    // With replace_stale, a socket file that nobody answers on is replaced.
    bool listen(bool replace_stale);
    void set_handler(Handler h) { handler_ = std::move(h); }

    const QString& socket_name() const { return name_; }

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    Handler handler_;
};

}  // namespace tessly::qt
