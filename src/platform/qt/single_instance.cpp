#include "platform/qt/single_instance.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly::qt {

namespace {

#ifdef _WIN32
QString socket_path(const QString& identifier) {
    // A named pipe; the user access option limits it to this user.
    return identifier + "-" + qEnvironmentVariable("USERNAME");
}
#else
// A folder only this user can enter: the runtime folder, else one we make.
bool private_dir(const QString& dir) {
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString socket_path(const QString& identifier) {
    const QString uid = QString::number(::getuid());
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !private_dir(dir)) {
        dir = QDir::tempPath() + "/" + identifier + "-" + uid;
        ::mkdir(QFile::encodeName(dir).constData(), 0700);
        if (!private_dir(dir)) return {};
    }
    return dir + "/" + identifier + "-" + uid + ".sock";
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

bool SingleInstance::listen() {
    if (name_.isEmpty()) return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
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
