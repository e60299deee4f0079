#include "platform/qt/services.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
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
#include <windows.h>
#endif

namespace tessly::qt {

#ifdef _WIN32

Notifier::Notifier(QString, QObject* parent) : QObject(parent) {}

// Toasts need the shell's notification runtime; until that code exists the
// notification is reported as not prepared, never silently dropped.
Status Notifier::send(const QString&, const QString&) { return error("系统通知不可用"); }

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

namespace {
const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* kValueName = L"Tessly";

std::string win_error(LONG code) { return "os error " + std::to_string(code); }
}  // namespace

Status Autostart::enable() {
    QString cmd = "\"" + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + "\"";
    for (const auto& a : args_) cmd += " " + a;
    std::wstring value = cmd.toStdWString();
    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return error(win_error(rc));
    rc = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return error(win_error(rc));
    BYTE marker[12] = {2};
    rc = RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return error(win_error(rc));
    rc = RegSetValueExW(key, kValueName, 0, REG_BINARY, marker, sizeof marker);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return error(win_error(rc));
    return Status::success();
}

Status Autostart::disable() {
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) return error(win_error(rc));
    rc = RegDeleteValueW(key, kValueName);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return error(win_error(rc));
    return Status::success();
}

Result<bool> Autostart::is_enabled() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    LONG rc = RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
    BYTE marker[64] = {};
    DWORD size = sizeof marker;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return true;
    rc = RegQueryValueExW(key, kValueName, nullptr, nullptr, marker, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || size < 8) return true;
    for (DWORD i = size - 8; i < size; ++i)
        if (marker[i]) return false;
    return true;
}

#else

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage notifications_call(const QString& method) {
    return QDBusMessage::createMethodCall(kNotifyService, QStringLiteral("/org/freedesktop/Notifications"),
                                          kNotifyService, method);
}

// Only these three make markup out of text.
QString markup_escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

}  // namespace

Notifier::Notifier(QString app_name, QObject* parent) : QObject(parent), app_name_(std::move(app_name)) {}

Status Notifier::send(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return error("通知服务不可用：" + bus.lastError().message().toStdString());
    if (!watcher_) {
        watcher_ = new QDBusServiceWatcher(kNotifyService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
            if (markup_ == Markup::Asking)
                answer_stale_ = true;
            else
                markup_ = Markup::Unknown;
        });
    }
    if (markup_ == Markup::Yes || markup_ == Markup::No) {
        deliver(title, body, markup_ == Markup::Yes);
        return Status::success();
    }
    // Sent in order once the service has said what it reads.
    waiting_.emplace_back(title, body);
    if (markup_ == Markup::Unknown) ask_capabilities(bus);
    return Status::success();
}

void Notifier::ask_capabilities(QDBusConnection& bus) {
    markup_ = Markup::Asking;
    answer_stale_ = false;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(notifications_call("GetCapabilities"), 2000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        const bool markup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
        // No answer, or one from a service that has since changed hands: ask again next time.
        markup_ = (reply.isError() || answer_stale_) ? Markup::Unknown : markup ? Markup::Yes : Markup::No;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (const auto& [title, body] : waiting) deliver(title, body, markup);
        w->deleteLater();
    });
}

void Notifier::deliver(const QString& title, const QString& body, bool markup) {
    QDBusMessage msg = notifications_call(QStringLiteral("Notify"));
    msg << app_name_ << uint(0) << QString() << title << (markup ? markup_escaped(body) : body) << QStringList()
        << QVariantMap() << int(-1);
    // Fire and forget: the answer is not awaited and a refusal is not reported.
    QDBusConnection::sessionBus().asyncCall(msg);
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
