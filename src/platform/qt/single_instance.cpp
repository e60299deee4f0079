#include "platform/qt/single_instance.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/known_folders.h"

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

bool SingleInstance::hand_over(const QStringList& args, const QString& cwd) {
    if (name_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(1000)) return false;
    QJsonObject msg{{"args", QJsonArray::fromStringList(args)}, {"cwd", cwd}};
    socket.write(QJsonDocument(msg).toJson(QJsonDocument::Compact) + "\n");
    if (!socket.waitForBytesWritten(1000)) return false;
    // The running client answers once it has taken the message.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(1500)) return false;
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen(bool replace_stale) {
    if (name_.isEmpty()) return false;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
    }
    if (!server_->listen(name_)) {
        if (!replace_stale) return false;
        // A socket left by a client that died: nobody answered hand_over.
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
