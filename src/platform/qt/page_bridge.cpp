#include "platform/qt/page_bridge.h"

#include "context/local_page_grant.h"
#include "platform/qt/page_api.h"

namespace tessly::qt {

PageBridge::PageBridge(QString token, Handler handler, QObject* parent)
    : QObject(parent), token_(std::move(token)), handler_(std::move(handler)) {}

QString PageBridge::invoke(const QString& token, const QString& name, const QString& args_json) {
    // Only the bridge's end in the main frame's isolated world knows the
    // token: anything that reached the transport some other way is refused.
    if (token != token_) {
        return QString::fromStdString(reply_error(acl_refusal(name.toStdString())));
    }
    return handler_(name, args_json);
}

}  // namespace tessly::qt
