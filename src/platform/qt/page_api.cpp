/*
 * Builds the scripts a window injects into its pages and the JSON answer texts its bridge object
 * returns. A page call goes from window.__TESSLY__ in the main world as a 'tessly:call' DOM event
 * to the bridge's end in the isolated world, which calls the channel object's invoke with the
 * window's token and posts the answer back as 'tessly:reply'. Host events come back the same way
 * as 'tessly:event'. The two halves find each other through 'tessly:hello' and 'tessly:ready', so
 * either may start first. The bridge and the page API act only in the top frame of documents with
 * scheme qvl: and host app, and the subframe guard removes the transport from framed documents.
 */
#include "platform/qt/page_api.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace tessly::qt {

namespace {

// The bridge's end, in an isolated world of its own: the channel transport
// lives there only, so no page script of any origin ever sees it. For a
// local document it carries the page API's calls and events across to the
// main world as DOM events; for any other document it does nothing.
const char* kBridge = R"JS(
(function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol !== 'qvl:' || location.host !== 'app') return;
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  var TOKEN = %TOKEN%;
  var QWebChannel = (function () {
    var module;
%CHANNEL%
    return QWebChannel;
  })();
  var doc = document;
  var bridge = null;
  function toPage(type, detail) {
    doc.dispatchEvent(new CustomEvent('tessly:' + type, { detail: detail }));
  }
  doc.addEventListener('tessly:call', function (e) {
    var c;
    try { c = JSON.parse(e.detail); } catch (x) { return; }
    if (!bridge || !c) return;
    bridge.invoke(TOKEN, String(c.name), String(c.args), function (reply) {
      toPage('reply', JSON.stringify({ id: c.id, reply: reply }));
    });
  });
  doc.addEventListener('tessly:hello', function () { if (bridge) toPage('ready', ''); });
  new QWebChannel(transport, function (channel) {
    bridge = channel.objects.tessly;
    bridge.event.connect(function (name, payload) { toPage('event', JSON.stringify([name, payload])); });
    toPage('ready', '');
  });
})();
)JS";

// The main world's half. Calls made before the first 'tessly:ready' wait in `queue` and are sent
// in order then. Each sent call takes the next `seq` number, and the reply carrying that number
// settles the promise kept in `pending`: with r.value when r.ok holds, with r.error otherwise. A
// listener is stored under the id that plugin:event|listen returns, so events that come before
// that answer miss it. Speech events that arrive before speak's id are held in `early` while
// `awaiting` is above zero, then replayed once the id arrives.
const char* kApi = R"JS(
(function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol !== 'qvl:' || location.host !== 'app') return;
  var LABEL = %LABEL%;
  var doc = document;

  var ready = false;
  var queue = [];
  var pending = {};
  var seq = 0;
  var listeners = {};
  var internal = {};  // the API's own event handlers, by event name

  function send(c) {
    var args = c.args === undefined ? {} : c.args;
    var text;
    try { text = JSON.stringify(args); } catch (e) { c.reject(String(e)); return; }
    var id = ++seq;
    pending[id] = c;
    doc.dispatchEvent(new CustomEvent('tessly:call', {
      detail: JSON.stringify({ id: id, name: String(c.name), args: String(text) })
    }));
  }

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var c = { name: name, args: args, resolve: resolve, reject: reject };
      if (ready) send(c); else queue.push(c);
    });
  }

  function dispatch(name, payloadJson) {
    var payload = null;
    try { payload = JSON.parse(payloadJson); } catch (e) {}
    if (internal[name]) {
      try { internal[name](payload); } catch (e) { setTimeout(function () { throw e; }); }
    }
    Object.keys(listeners).forEach(function (id) {
      var l = listeners[id];
      if (!l || l.event !== name) return;
      try { l.handler({ event: name, id: Number(id), payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  doc.addEventListener('tessly:reply', function (e) {
    var m, r;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    var c = m && pending[m.id];
    if (!c) return;
    delete pending[m.id];
    try { r = JSON.parse(m.reply); } catch (x) { c.reject(String(x)); return; }
    if (r.ok) c.resolve(r.value); else c.reject(r.error);
  });
  doc.addEventListener('tessly:event', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    if (m) dispatch(String(m[0]), m[1]);
  });
  doc.addEventListener('tessly:ready', function () {
    if (ready) return;
    ready = true;
    var waiting = queue;
    queue = [];
    waiting.forEach(send);
  });
  // The bridge may have come up first.
  doc.dispatchEvent(new CustomEvent('tessly:hello'));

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

  // Speech synthesis: the web engine brings no voices, so speechSynthesis and
  // SpeechSynthesisUtterance are backed by the client's speech engine.
  (function () {
    var voices = [];
    var asked = false, loaded = false;
    var entries = [];  // this document's unfinished utterances, in order
    var byId = {};
    var early = {};    // events that came before the id of their utterance
    var awaiting = 0;
    var onvoiceschanged = null;
    var synth = new EventTarget();

    function report(err) { setTimeout(function () { throw err; }); }
    function fire(target, type, extra) {
      var e = new Event(type);
      Object.keys(extra || {}).forEach(function (k) {
        Object.defineProperty(e, k, { value: extra[k], enumerable: true });
      });
      var h = target['on' + type];
      if (typeof h === 'function') { try { h.call(target, e); } catch (err) { report(err); } }
      target.dispatchEvent(e);
    }
    function setVoices(answer) {
      if (loaded || !answer || !answer.ready) return;
      loaded = true;
      voices = (answer.voices || []).map(function (v) {
        return Object.freeze({ voiceURI: v.name, name: v.name, lang: v.lang, localService: true,
                               'default': !!v['default'] });
      });
      if (voices.length) fire(synth, 'voiceschanged');
    }
    function askVoices() {
      if (asked) return;
      asked = true;
      invoke('plugin:speech|voices', {}).then(setVoices, function () {});
    }
    function settle(entry, type, extra) {
      if (entry.done) return;
      var info = { utterance: entry.u, charIndex: 0, charLength: 0, name: '',
                   elapsedTime: entry.started ? Date.now() - entry.startedAt : 0 };
      Object.keys(extra || {}).forEach(function (k) { info[k] = extra[k]; });
      if (type === 'start') {
        if (entry.started) return;
        entry.started = true;
        entry.startedAt = Date.now();
        fire(entry.u, 'start', info);
        return;
      }
      entry.done = true;
      entries.splice(entries.indexOf(entry), 1);
      if (entry.id !== null) delete byId[entry.id];
      fire(entry.u, type, info);
    }
    function apply(entry, p) {
      if (p.type === 'start' || p.type === 'end') settle(entry, p.type);
      else settle(entry, 'error', { error: String(p.error || 'synthesis-failed') });
    }
    function num(x) { x = Number(x); return isFinite(x) ? x : null; }

    internal['speech://voices'] = setVoices;
    internal['speech://utterance'] = function (p) {
      if (!p) return;
      var entry = byId[p.id];
      if (entry) apply(entry, p);
      else if (awaiting > 0) (early[p.id] = early[p.id] || []).push(p);
    };

    class SpeechSynthesisUtterance extends EventTarget {
      constructor(text) {
        super();
        this.text = text === undefined ? '' : String(text);
        this.lang = '';
        this.voice = null;
        this.volume = 1;
        this.rate = 1;
        this.pitch = 1;
        this.onstart = this.onend = this.onerror = null;
        this.onpause = this.onresume = this.onmark = this.onboundary = null;
      }
    }

    function speak(u) {
      if (!(u instanceof SpeechSynthesisUtterance)) {
        throw new TypeError("Failed to execute 'speak' on 'SpeechSynthesis': " +
                            "parameter 1 is not of type 'SpeechSynthesisUtterance'.");
      }
      var entry = { u: u, id: null, started: false, done: false };
      entries.push(entry);
      awaiting++;
      invoke('plugin:speech|speak', {
        text: String(u.text), lang: String(u.lang || ''),
        voice: u.voice && u.voice.name ? String(u.voice.name) : '',
        rate: num(u.rate), pitch: num(u.pitch), volume: num(u.volume)
      }).then(function (id) {
        awaiting--;
        var got = early[id] || [];
        delete early[id];
        if (!awaiting) early = {};
        entry.id = id;
        if (entry.done) return;
        byId[id] = entry;
        got.forEach(function (p) { apply(entry, p); });
      }, function () {
        awaiting--;
        settle(entry, 'error', { error: 'synthesis-failed' });
      });
    }
    function cancel() {
      if (!entries.length) return;
      entries.slice().forEach(function (e) {
        settle(e, 'error', { error: e.started ? 'interrupted' : 'canceled' });
      });
      invoke('plugin:speech|cancel', {}).catch(function () {});
    }

    var addListener = synth.addEventListener;
    Object.defineProperties(synth, {
      speaking: { get: function () { return entries.some(function (e) { return e.started; }); } },
      pending: { get: function () { return entries.some(function (e) { return !e.started; }); } },
      paused: { value: false },
      getVoices: { value: function () { askVoices(); return voices.slice(); } },
      speak: { value: speak },
      cancel: { value: cancel },
      onvoiceschanged: {
        get: function () { return onvoiceschanged; },
        set: function (h) { onvoiceschanged = h; askVoices(); }
      },
      addEventListener: {
        value: function (type) {
          if (type === 'voiceschanged') askVoices();
          return addListener.apply(this, arguments);
        }
      }
    });
    Object.defineProperty(window, 'speechSynthesis', { value: synth, configurable: true, enumerable: true });
    Object.defineProperty(window, 'SpeechSynthesisUtterance',
                          { value: SpeechSynthesisUtterance, configurable: true, writable: true });
    // A document's speech ends with the document.
    window.addEventListener('pagehide', function () {
      if (entries.length) invoke('plugin:speech|cancel', {}).catch(function () {});
    });
  })();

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

// Meant for the bridge's world of each frame that is not the top one. It deletes window.qt and, if
// window.qt is still there, redefines it as undefined. Each step has its own try, so a failing
// delete still lets the redefinition run.
const char* kSubframeGuard = R"JS(
(function () {
  if (window.top === window) return;
  try { delete window.qt; } catch (e) {}
  try {
    if (window.qt) Object.defineProperty(window, 'qt', { value: undefined });
  } catch (e) {}
})();
)JS";

// The engine's fetch() refuses custom schemes, while XMLHttpRequest loads
// them: local documents fetch their own origin through it and get a Response
// as the engine would give (status, headers, body, url); every other address
// keeps the engine's fetch.
const char* kLocalFetch = R"JS(
(function () {
  'use strict';
  if (location.protocol !== 'qvl:' || location.host !== 'app') return;
  var engineFetch = window.fetch;
  if (typeof engineFetch !== 'function') return;

  function failed() { return new TypeError('Failed to fetch'); }
  function aborted() { return new DOMException('The user aborted a request.', 'AbortError'); }
  function headersOf(text) {
    var h = new Headers();
    String(text).split('\r\n').forEach(function (line) {
      var i = line.indexOf(':');
      if (i > 0) h.append(line.slice(0, i).trim(), line.slice(i + 1).trim());
    });
    return h;
  }
  function finish(res, url) {
    var clone = res.clone;
    Object.defineProperties(res, {
      url: { value: url },
      type: { value: 'basic' },
      redirected: { value: false },
      clone: { value: function () { return finish(clone.call(res), url); } }
    });
    return res;
  }

  function localFetch(request) {
    return new Promise(function (resolve, reject) {
      var signal = request.signal;
      if (signal && signal.aborted) { reject(aborted()); return; }
      var method = request.method;
      var body = method === 'GET' || method === 'HEAD' ? Promise.resolve(null) : request.arrayBuffer();
      body.then(function (data) {
        var x = new XMLHttpRequest();
        x.open(method, request.url, true);
        x.responseType = 'arraybuffer';
        request.headers.forEach(function (v, k) {
          try { x.setRequestHeader(k, v); } catch (e) { /* a header the engine sets itself */ }
        });
        x.onload = function () {
          var empty = method === 'HEAD' || x.status === 204 || x.status === 205 || x.status === 304;
          var res;
          try {
            res = new Response(empty ? null : x.response,
                               { status: x.status, statusText: x.statusText, headers: headersOf(x.getAllResponseHeaders()) });
          } catch (e) { reject(failed()); return; }
          resolve(finish(res, x.responseURL || request.url.split('#')[0]));
        };
        x.onerror = x.ontimeout = function () { reject(failed()); };
        x.onabort = function () { reject(aborted()); };
        if (signal) signal.addEventListener('abort', function () { x.abort(); });
        x.send(data);
      }, reject);
    });
  }

  window.fetch = function fetch(input, init) {
    var request;
    try { request = new Request(input, init); } catch (e) { return engineFetch.apply(this, arguments); }
    if (!/^qvl:/i.test(request.url)) return engineFetch.apply(this, arguments);
    return localFetch(request);
  };
})();
)JS";

// Quotes s as a JSON string, which the scripts read as a JavaScript string literal of the same
// text, so quotes or backslashes in a token or label cannot end the literal. For example, the text
// a"b becomes "a\"b".
QString js_string(const QString& s) {
    // toStdString gives UTF-8, and dump() leaves non-ASCII characters as they are rather than
    // escaping them.
    return QString::fromStdString(nlohmann::json(s.toStdString()).dump());
}

}  // namespace

// The bridge's end drops malformed call events and calls that arrive before the channel is up.
// Once it holds the channel object, it answers each 'tessly:hello' with 'ready'. The channel's
// client script is read from Qt's resource the first time this runs and is reused for every later
// window.
QString bridge_script(const QString& token) {
    static const QString channel = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        // The static is set only once, so a failed read here is never retried.
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }();
    QString s = QString::fromUtf8(kBridge);
    // This is the token the window's PageBridge compares in invoke; a call carrying any other
    // token is refused there with an error reply.
    s.replace(QStringLiteral("%TOKEN%"), js_string(token));
    s.replace(QStringLiteral("%CHANNEL%"), channel);
    return s;
}

// Only the label is filled in; it reaches pages as window.__TESSLY__.window.label. Window
// operations become plugin:window| calls. A plain left click on an http(s), mailto or tel link
// that targets _blank, or is made with Ctrl or Shift held, goes to plugin:opener|open_url instead
// of navigating. speechSynthesis asks plugin:speech|voices once, on the first getVoices call,
// onvoiceschanged set or voiceschanged listener. A pagehide cancels the document's unfinished
// speech.
QString page_api_script(const QString& label) {
    QString s = QString::fromUtf8(kApi);
    s.replace(QStringLiteral("%LABEL%"), js_string(label));
    return s;
}

QString subframe_guard_script() { return QString::fromUtf8(kSubframeGuard); }

// The returned script replaces window.fetch in local documents. URLs beginning with qvl: go
// through XMLHttpRequest with the request's method, headers and body, and come back as a Response
// with url, type 'basic' and redirected false, which its clones keep. HEAD requests and statuses
// 204, 205 and 304 get no body. Other addresses, and inputs that Request cannot parse, go to the
// engine's fetch.
QString local_fetch_script() { return QString::fromUtf8(kLocalFetch); }

// value_json goes in as it stands, so it must be one complete JSON value. For example, "3" gives
// {"ok":true,"value":3}, and the page's promise resolves to 3.
std::string reply_ok(const std::string& value_json) {
    return "{\"ok\":true,\"value\":" + value_json + "}";
}

// The text is quoted as a JSON string so any characters survive. For example, "no access" gives
// {"ok":false,"error":"no access"}, which rejects the page's promise with that text.
std::string reply_error(const std::string& text) {
    return "{\"ok\":false,\"error\":" + nlohmann::json(text).dump() + "}";
}

}  // namespace tessly::qt
