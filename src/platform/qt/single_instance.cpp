#include "platform/qt/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>

#include "core/known_folders.h"

#ifdef _WIN32
#include "platform/win/desktop_win.h"
#else
#include <unistd.h>
#endif

namespace tessly::qt {

namespace {

#ifdef _WIN32
// A named pipe: machine-wide, so named by the user's SID; the user access
// option below also limits who may open it.
QString socket_path(const QString& identifier) {
    return QString::fromStdString(win::single_instance_name(identifier.toStdString()));
}
#else
// In the user's private temporary folder, which no other user can enter.
QString socket_path(const QString& identifier) {
    const std::filesystem::path dir = temp_dir();
    if (dir.empty()) return {};
    return QString::fromStdString(dir.string()) + "/" + identifier + "-" +
           QString::number(::getuid()) + ".sock";
}
#endif

}  // namespace

SingleInstance::SingleInstance(const QString& identifier, QObject* parent)
    : QObject(parent), name_(socket_path(identifier)) {}

SingleInstance::HandOver SingleInstance::hand_over(const QStringList& args, const QString& cwd,
                                                   std::chrono::milliseconds patience,
                                                   const std::function<bool()>& take_lock) {
    const QDeadlineTimer deadline(patience);
    const QByteArray message =
        QJsonDocument(QJsonObject{{"args", QJsonArray::fromStringList(args)}, {"cwd", cwd}})
            .toJson(QJsonDocument::Compact) +
        "\n";
    QLocalSocket socket;
    bool sent = false;
    if (name_.isEmpty()) return HandOver::no_answer;
    for (;;) {
        if (take_lock && take_lock()) return HandOver::owner_gone;
        if (deadline.hasExpired()) return HandOver::no_answer;
        if (!sent) {
            // One message per launch: a frozen client that wakes up takes
            // it once, not once per try.
            socket.connectToServer(name_);
            if (!socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), 500)))) {
                socket.abort();
                QThread::msleep(100);
                continue;
            }
            socket.write(message);
            socket.flush();
            sent = true;
        }
        // The running client answers once it has taken the message.
        if (socket.canReadLine()) return socket.readLine().trimmed() == "ok" ? HandOver::taken : HandOver::no_answer;
        if (socket.state() != QLocalSocket::ConnectedState) {
            // The client closed it unanswered: it is ending. Once the lock
            // is free this process starts; until then, try again.
            socket.abort();
            sent = false;
            QThread::msleep(100);
            continue;
        }
        socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

bool SingleInstance::listen(bool replace_stale) {
    if (name_.isEmpty()) return false;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
    }
    if (!server_->listen(name_)) {
        if (!replace_stale) return false;
        // A socket left by a client that died: the lock's holder is the
        // only one that listens.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->canReadLine()) return;
                const QByteArray line = s->readLine(64 * 1024);
                s->write("ok\n");
                s->flush();
                const QJsonObject msg = QJsonDocument::fromJson(line).object();
                QStringList args;
                for (const auto& v : msg.value("args").toArray()) args << v.toString();
                if (handler_) handler_(args, msg.value("cwd").toString());
            });
        }
    });
    return true;
}

}  // namespace tessly::qt
