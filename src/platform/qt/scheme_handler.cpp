#include "platform/qt/scheme_handler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "context/asset_serve.h"
#include "context/local_origin.h"

namespace tessly::qt {

void register_local_scheme() {
    QWebEngineUrlScheme scheme(QByteArray(kLocalScheme.data(), int(kLocalScheme.size())));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure: local storage, media and speech behave as on an https page.
    // CorsEnabled: pages load their own assets with CORS requests and keep a
    // serialisable origin ("qvl://app") for the server's CORS answers.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

LocalSchemeHandler::LocalSchemeHandler(const AssetTable& table, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table) {}

void LocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kLocalHost.data(), int(kLocalHost.size())) || url.port() != -1 ||
        !url.userInfo().isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Pages of other origins (a remote page in a window, or framed in one)
    // may not read the client's files.
    const QUrl initiator = job->initiator();
    const std::string origin = initiator.toString(QUrl::FullyEncoded).toStdString();
    if (!local_request_allowed(initiator.isValid() ? std::optional<std::string_view>(origin) : std::nullopt)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (job->requestMethod() != "GET" && job->requestMethod() != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    auto asset = serve_asset(table_, std::string_view(path.constData(), std::size_t(path.size())));
    if (!asset) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray::fromStdString(asset->body));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray(asset->content_type.data(), int(asset->content_type.size())), buffer);
}

}  // namespace tessly::qt
