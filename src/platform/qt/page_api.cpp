#include "platform/qt/page_api.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace tessly::qt {

namespace {

const char* kApi = R"JS(
(function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol !== 'qvl:' || location.host !== 'app') return;
  // The transport stays on window.qt: the native side delivers through it.
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  var LABEL = %LABEL%;
  var TOKEN = %TOKEN%;
  var QWebChannel = (function () {
    var module;
%CHANNEL%
    return QWebChannel;
  })();

  var bridge = null;
  var queue = [];
  var listeners = {};

  function send(c) {
    var args = c.args === undefined ? {} : c.args;
    bridge.invoke(TOKEN, String(c.name), JSON.stringify(args), function (reply) {
      var r;
      try { r = JSON.parse(reply); } catch (e) { c.reject(String(e)); return; }
      if (r.ok) c.resolve(r.value); else c.reject(r.error);
    });
  }

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var c = { name: name, args: args, resolve: resolve, reject: reject };
      if (bridge) send(c); else queue.push(c);
    });
  }

  function dispatch(name, payloadJson) {
    var payload = null;
    try { payload = JSON.parse(payloadJson); } catch (e) {}
    Object.keys(listeners).forEach(function (id) {
      var l = listeners[id];
      if (!l || l.event !== name) return;
      try { l.handler({ event: name, id: Number(id), payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  new QWebChannel(transport, function (channel) {
    bridge = channel.objects.tessly;
    bridge.event.connect(dispatch);
    var pending = queue;
    queue = [];
    pending.forEach(send);
  });

  function listen(name, handler) {
    return invoke('plugin:event|listen', { event: name }).then(function (id) {
      listeners[id] = { event: name, handler: handler };
      return function () {
        delete listeners[id];
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      };
    });
  }

  function op(name) {
    return function () { return invoke('plugin:window|' + name, {}); };
  }

  var api = {
    invoke: invoke,
    listen: listen,
    window: Object.freeze({
      label: LABEL,
      minimize: op('minimize'),
      toggleMaximize: op('toggle_maximize'),
      isMaximized: op('is_maximized'),
      close: op('close'),
      startDragging: op('start_dragging'),
      show: op('show'),
      hide: op('hide'),
      setSize: function (width, height) {
        return invoke('plugin:window|set_size', { width: width, height: height });
      },
      setPosition: function (x, y) {
        return invoke('plugin:window|set_position', { x: x, y: y });
      },
      setAlwaysOnTop: function (on) {
        return invoke('plugin:window|set_always_on_top', { value: !!on });
      },
      setIgnoreCursorEvents: function (on) {
        return invoke('plugin:window|set_ignore_cursor_events', { value: !!on });
      }
    }),
    opener: Object.freeze({
      openUrl: function (url) { return invoke('plugin:opener|open_url', { url: String(url) }); }
    })
  };
  Object.defineProperty(window, '__TESSLY__', { value: Object.freeze(api) });

  // Links meant for a new window (target _blank, or Ctrl / Shift held) open
  // web, mail and phone addresses in their default handler.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    if (!/^(https?:|mailto:|tel:)/i.test(a.href)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: a.href }).catch(function () {});
  });
})();
)JS";

const char* kSubframeGuard = R"JS(
(function () {
  if (window.top === window) return;
  try { delete window.qt; } catch (e) {}
  try {
    if (window.qt) Object.defineProperty(window, 'qt', { value: undefined });
  } catch (e) {}
})();
)JS";

QString js_string(const QString& s) {
    return QString::fromStdString(nlohmann::json(s.toStdString()).dump());
}

}  // namespace

QString page_api_script(const QString& label, const QString& token) {
    static const QString channel = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }();
    QString s = QString::fromUtf8(kApi);
    s.replace(QStringLiteral("%LABEL%"), js_string(label));
    s.replace(QStringLiteral("%TOKEN%"), js_string(token));
    s.replace(QStringLiteral("%CHANNEL%"), channel);
    return s;
}

QString subframe_guard_script() { return QString::fromUtf8(kSubframeGuard); }

std::string reply_ok(const std::string& value_json) {
    return "{\"ok\":true,\"value\":" + value_json + "}";
}

std::string reply_error(const std::string& text) {
    return "{\"ok\":false,\"error\":" + nlohmann::json(text).dump() + "}";
}

}  // namespace tessly::qt
