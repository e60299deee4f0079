#pragma once
#include <QWebEngineUrlSchemeHandler>

namespace tessly {
class AssetTable;
}

namespace tessly::qt {

// Registers the local scheme; must run before the application object exists.
void register_local_scheme();

// Serves the local origin's one host from the embedded page set.
class LocalSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    LocalSchemeHandler(const AssetTable& table, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const AssetTable& table_;
};

}  // namespace tessly::qt
