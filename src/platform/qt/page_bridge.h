#pragma once
// The object a window's pages reach through the web channel. Arguments and
// answers cross as JSON text so key order and number kinds survive.

#include <QObject>
#include <QString>
#include <functional>

class QWebEnginePage;

namespace tessly::qt {

class PageBridge : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QString(const QString& name, const QString& args_json)>;
    PageBridge(QString token, Handler handler, QObject* parent = nullptr);

    // Answers {"ok":true,"value":…} or {"ok":false,"error":"…"} as text.
    Q_INVOKABLE QString invoke(const QString& token, const QString& name, const QString& args_json);

signals:
    void event(const QString& name, const QString& payload_json);

private:
    QString token_;
    Handler handler_;
};

}  // namespace tessly::qt
