#include "platform/qt/services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QVariantMap>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessly::qt {

#ifdef _WIN32

// Toasts need the shell's notification runtime; until that code exists the
// notification is reported as not prepared, never silently dropped.
Status send_notification(const QString&, const QString&, const QString&) {
    return error("系统通知不可用");
}

Status open_address(const QString& url) {
    if (!QDesktopServices::openUrl(QUrl(url))) return error("无法打开地址：" + url.toStdString());
    return Status::success();
}

Status reveal_file(const std::filesystem::path& file) {
    wchar_t windir[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
    QString explorer = n ? QString::fromWCharArray(windir, int(n)) + "\\explorer.exe" : "explorer";
    // One argument: "/select," immediately followed by the full path.
    QString arg = "/select," + QDir::toNativeSeparators(QString::fromStdWString(file.wstring()));
    if (!QProcess::startDetached(explorer, {arg})) return error("无法打开文件管理器");
    return Status::success();
}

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

#endif

}  // namespace tessly::qt
