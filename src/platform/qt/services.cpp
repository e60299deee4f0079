#include "platform/qt/services.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#ifdef _WIN32
#include "platform/win/autostart_win.h"
#include "platform/win/desktop_win.h"
#endif

namespace tessly::qt {

#ifdef _WIN32

Status open_address(const QString& url) {
    if (!QDesktopServices::openUrl(QUrl(url))) return error("无法打开地址：" + url.toStdString());
    return Status::success();
}

Status reveal_file(const std::filesystem::path& file) { return win::reveal_in_explorer(file); }

namespace {
std::vector<std::string> to_std(const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.toStdString());
    return out;
}
}  // namespace

Status Autostart::enable() {
    return win::autostart_enable(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString(),
                                 to_std(args_));
}

Status Autostart::disable() { return win::autostart_disable(); }

Result<bool> Autostart::is_enabled() { return win::autostart_is_enabled(); }

#else

Status send_notification(const QString& app_name, const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return error("通知服务不可用：" + bus.lastError().message().toStdString());
    QDBusMessage msg = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify");
    msg << app_name << uint(0) << QString() << title << body << QStringList() << QVariantMap()
        << int(-1);
    // Fire and forget: the answer is not awaited and a refusal is not reported.
    bus.asyncCall(msg);
    return Status::success();
}

Status open_address(const QString& url) {
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {url}))
        return error("无法打开地址：" + url.toStdString());
    return Status::success();
}

Status reveal_file(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto open_folder = [folder] { QProcess::startDetached(QStringLiteral("xdg-open"), {folder}); };
    if (!bus.isConnected()) {
        open_folder();
        return Status::success();
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems");
    msg << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [open_folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) open_folder();
        w->deleteLater();
    });
    return Status::success();
}

namespace {

QString autostart_file() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           "/autostart/com.orvk.qvl.desktop";
}

// Desktop-entry quoting of one Exec argument.
QString exec_quote(const QString& arg) {
    QString out = "\"";
    for (QChar c : arg) {
        if (c == '\\')
            out += "\\\\\\\\";  // four: the string escape, then the quoting rule
        else if (c == '"' || c == '`' || c == '$')
            out += "\\\\" + QString(c);
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

Status Autostart::enable() {
    QString exec = exec_quote(QCoreApplication::applicationFilePath());
    for (const auto& a : args_) exec += " " + a;
    QDir().mkpath(QFileInfo(autostart_file()).absolutePath());
    QSaveFile f(autostart_file());
    if (!f.open(QIODevice::WriteOnly)) return error(f.errorString().toStdString());
    f.write("[Desktop Entry]\nType=Application\nName=Tessly\nExec=" + exec.toUtf8() +
            "\nX-GNOME-Autostart-enabled=true\n");
    if (!f.commit()) return error(f.errorString().toStdString());
    return Status::success();
}

Status Autostart::disable() {
    QFile f(autostart_file());
    if (!f.exists()) return error("No such file or directory (os error 2)");
    if (!f.remove()) return error(f.errorString().toStdString());
    return Status::success();
}

Result<bool> Autostart::is_enabled() {
    QFile f(autostart_file());
    if (!f.exists()) return false;
    if (!f.open(QIODevice::ReadOnly)) return error(f.errorString().toStdString());
    const QString text = QString::fromUtf8(f.readAll());
    return !text.contains("\nHidden=true") && !text.contains("X-GNOME-Autostart-enabled=false");
}

#endif

}  // namespace tessly::qt
