/*
 * Sends desktop notifications, opens addresses and shows files in the file manager, with separate
 * Windows and Linux code paths. On Windows the notifier shows balloons on a tray icon that must be
 * supplied before sending; addresses go to the desktop services and revealing to an Explorer
 * helper. On Linux the notifier talks to the freedesktop notification service over the session
 * bus. It asks once whether the service reads markup, queues messages until the answer arrives,
 * and forgets the answer when the service changes owner. Revealing asks the FileManager1 service
 * and falls back to opening the containing folder with xdg-open.
 */
#include "platform/qt/services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QVariantMap>

#ifdef _WIN32
#include "platform/win/desktop_win.h"
#endif

namespace tessly::qt {

#ifdef _WIN32

// The app name is ignored on Windows because the balloon belongs to the tray icon.
Notifier::Notifier(QString, QObject* parent) : QObject(parent) {}

// No icon, as for every notification here.
Status Notifier::send(const QString& title, const QString& body) {
    // Without a tray icon set through use_tray, or without balloon support, sending fails rather
    // than queueing.
    if (!tray_ || !QSystemTrayIcon::supportsMessages()) return error("系统通知不可用");
    tray_->showMessage(title, body, QSystemTrayIcon::NoIcon);
    return Status::success();
}

Status open_address(const QString& url) {
    if (!QDesktopServices::openUrl(QUrl(url))) return error("无法打开地址：" + url.toStdString());
    return Status::success();
}

Status reveal_file(const std::filesystem::path& file) { return win::reveal_in_explorer(file); }

#else

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");

// The freedesktop service uses one name for its bus service and interface, plus a fixed object
// path.
QDBusMessage notifications_call(const QString& method) {
    return QDBusMessage::createMethodCall(kNotifyService, QStringLiteral("/org/freedesktop/Notifications"),
                                          kNotifyService, method);
}

// Only these three make markup out of text.
QString markup_escaped(const QString& text) {
    // Each escape turns one character into an entity, so "a < b & c" becomes "a &lt; b &amp; c".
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
    // The watcher is made on the first send, over the same session bus, and lives as long as the
    // notifier.
    if (!watcher_) {
        watcher_ = new QDBusServiceWatcher(kNotifyService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
            // If a question is in flight, its answer is marked stale so it will not be kept.
            // Otherwise the known answer is forgotten, and the next send asks again.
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
    // While in the Asking state, messages only queue, and the pending answer sends them all.
    if (markup_ == Markup::Unknown) ask_capabilities(bus);
    return Status::success();
}

void Notifier::ask_capabilities(QDBusConnection& bus) {
    markup_ = Markup::Asking;
    answer_stale_ = false;
    // The question times out after 2000 ms. A timeout arrives as an error reply, which sends the
    // queue as plain text.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(notifications_call("GetCapabilities"), 2000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        const bool markup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
        // No answer, or one from a service that has since changed hands: ask again next time.
        markup_ = (reply.isError() || answer_stale_) ? Markup::Unknown : markup ? Markup::Yes : Markup::No;
        // The queue is moved out and then cleared, because a moved-from vector is only valid, not
        // guaranteed empty.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        // Queued messages use this answer even when it was marked stale and is not kept.
        for (const auto& [title, body] : waiting) deliver(title, body, markup);
        w->deleteLater();
    });
}

void Notifier::deliver(const QString& title, const QString& body, bool markup) {
    QDBusMessage msg = notifications_call(QStringLiteral("Notify"));
    // The arguments in order are: replaces id 0 (a new notification), no app icon, the summary,
    // the body, no actions, no hints, and expire timeout -1 (the server's default).
    msg << app_name_ << uint(0) << QString() << title << (markup ? markup_escaped(body) : body) << QStringList()
        << QVariantMap() << int(-1);
    // Fire and forget: the answer is not awaited and a refusal is not reported.
    QDBusConnection::sessionBus().asyncCall(msg);
}

Status open_address(const QString& url) {
    // xdg-open gets the URL as its single argument. A failure to start it is reported, but the
    // opener's own result is not.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {url}))
        return error("无法打开地址：" + url.toStdString());
    return Status::success();
}

Status reveal_file(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    // The containing folder is the fallback target if no file manager shows the item.
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto open_folder = [folder] { QProcess::startDetached(QStringLiteral("xdg-open"), {folder}); };
    if (!bus.isConnected()) {
        open_folder();
        return Status::success();
    }
    // The file manager service is asked to show the item itself. It takes a list of file URIs and
    // an empty startup id.
    QDBusMessage msg = QDBusMessage::createMethodCall(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems");
    msg << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The watcher has no parent and deletes itself when the call finishes. An error reply, such as
    // no file manager service, opens the folder instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [open_folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) open_folder();
        w->deleteLater();
    });
    return Status::success();
}

#endif

}  // namespace tessly::qt
