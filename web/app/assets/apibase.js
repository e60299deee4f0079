/* Desktop adapter: in the client, sends bare "/…" requests to the school
   server, keeps site-local windows inside the client, opens installer
   downloads in the default browser and checks once a day for a newer client.
   In a plain browser (no __API_BASE__) it changes nothing. It also holds
   the request rules every page shares (window.QvlPage). */
(function () {
  "use strict";

  // What the URL parser ignores before classifying an address.
  function normalizeAddr(addr) {
    return String(addr).replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").replace(/[\t\n\r]/g, "");
  }

  // An address with a scheme, or starting "//" (or "\\", which browsers read
  // the same way), names another origin: it is never site-local.
  function isForeign(a) {
    return /^[a-zA-Z][a-zA-Z0-9+.\-]*:/.test(a) || /^[\/\\]{2}/.test(a);
  }

  function isSiteLocal(addr) {
    if (addr === undefined || addr === null) return false;
    var a = normalizeAddr(addr);
    if (a === "" || a.charAt(0) === "#") return false;
    return !isForeign(a);
  }

  function isDownload(addr) {
    return typeof addr === "string" && addr.indexOf("/download/") === 0;
  }

  // Local page path of an address, resolved against the page's own address.
  function localPath(addr, pageHref) {
    var u;
    try {
      u = new URL(normalizeAddr(addr), pageHref);
    } catch (e) {
      return null;
    }
    var p = u.pathname || "/";
    if (p === "") p = "/";
    if (p.charAt(p.length - 1) === "/") p += "index.html";
    return p.replace(/^\/+/, "");
  }

  // Bare paths get the server base; anything with a scheme or "//" does not.
  function withBase(base, input) {
    if (typeof input !== "string" || input.charAt(0) !== "/" || isForeign(input)) return input;
    return base + input;
  }

  function verNum(part) {
    var m = /^\d+/.exec(String(part));
    return m ? parseInt(m[0], 10) : 0;
  }

  function newerThan(a, b) {
    var pa = String(a === undefined || a === null || a === "" ? "0" : a).split(".");
    var pb = String(b === undefined || b === null || b === "" ? "0" : b).split(".");
    var n = Math.max(pa.length, pb.length);
    for (var i = 0; i < n; i++) {
      var x = i < pa.length ? verNum(pa[i]) : 0;
      var y = i < pb.length ? verNum(pb[i]) : 0;
      if (x !== y) return x > y;
    }
    return false;
  }

  // Opacity text for "--widget-opacity", or null when the value is ignored.
  function opacityValue(v) {
    if (typeof v !== "number" || !isFinite(v) || v <= 0) return null;
    return String(Math.min(1, Math.max(0.3, v)));
  }

  function trimBase(v) {
    return typeof v === "string" ? v.replace(/\/+$/, "") : "";
  }

  /* Rules every page that loads this module shares, in a browser too (the
     widget and the settings page, which stand alone, keep their own copies). */

  // fetch refuses a header value outside Latin-1 or with control characters
  // as if the network had failed: a typed value bound for a header is
  // checked first and refused in words.
  function headerSafe(v) {
    var s = v === undefined || v === null ? "" : String(v);
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c < 0x20 || c === 0x7f || c > 0xff) return false;
    }
    return true;
  }
  var CODE_CHARS = "班级码只能包含英文字母、数字和符号";

  // A server text set inside our own: when it holds right-to-left letters or
  // direction controls it goes between FSI and PDI (its own isolate controls
  // dropped, so it cannot end the isolate early), and our text keeps its order.
  var BIDI_RE = /[\u0590-\u08ff\u200e\u200f\u202a-\u202e\u2066-\u2069\ufb1d-\ufdff\ufe70-\ufefe]|[\ud802\ud803\ud83a\ud83b]/;
  function bidi(s) {
    s = String(s);
    return BIDI_RE.test(s) ? "\u2068" + s.replace(/[\u2066-\u2069]/g, "") + "\u2069" : s;
  }

  // A reply that is not JSON, in the page's words, never as parser text.
  function unreadableText(status) {
    return "服务器返回了无法识别的内容（HTTP " + status + "）";
  }

  // A failure that is no network failure: the server answered something we
  // cannot read, or the page refused to send. Its message is for the user;
  // any other failure shows the page's network text.
  function said(message) {
    var e = new Error(message);
    e.said = true;
    return e;
  }
  function failText(e, net) {
    return e && e.said ? e.message : net;
  }

  var QvlPage = {
    headerSafe: headerSafe,
    CODE_CHARS: CODE_CHARS,
    unreadableText: unreadableText,
    said: said,
    failText: failText,
    bidi: bidi,
  };

  // The shell gives the page globals and the page API to the main frame
  // only; a local page framed by another (the teacher portal's editor frame)
  // takes them from its parent, which it can read only when same-origin.
  function shellValue(win, name) {
    if (win[name] !== undefined) return win[name];
    try {
      var p = win.parent;
      return p && p !== win ? p[name] : undefined;
    } catch (e) {
      return undefined; // another origin's frame
    }
  }

  function install(win) {
    var doc = win.document;
    var base = trimBase(shellValue(win, "__API_BASE__"));
    if (!base) return;

    var origFetch = win.fetch;
    if (typeof origFetch === "function") {
      win.fetch = function (input, init) {
        return origFetch.call(win, withBase(base, input), init);
      };
    }

    var api = shellValue(win, "__TESSLY__");
    if (!api || typeof api.invoke !== "function") return;

    function navigate(addr) {
      try { win.location.href = addr; } catch (e) { /* nothing else to try */ }
    }

    function openInClient(addr) {
      var p = localPath(addr, win.location.href);
      if (!p) { navigate(addr); return; }
      Promise.resolve()
        .then(function () { return api.invoke("open_client_window", { path: p }); })
        .catch(function () { navigate(addr); });
    }

    var origOpen = win.open;
    win.open = function (url) {
      if (url !== undefined && url !== null && isSiteLocal(String(url))) {
        openInClient(String(url));
        return null;
      }
      return origOpen.apply(win, arguments);
    };

    function applyWidgetOpacity(v) {
      var t = opacityValue(v);
      if (t !== null) doc.documentElement.style.setProperty("--widget-opacity", t);
    }
    var opacity = shellValue(win, "__WIDGET_OPACITY__");
    if (typeof opacity === "number") applyWidgetOpacity(opacity);
    if (typeof api.listen === "function") {
      Promise.resolve()
        .then(function () {
          return api.listen("client://widget-opacity", function (e) { applyWidgetOpacity(e && e.payload); });
        })
        .catch(function () {});
    }

    checkUpdate();

    function wireControls() {
      var dl = doc.querySelectorAll(".dlclient");
      for (var i = 0; i < dl.length; i++) dl[i].hidden = true;
      var btn = doc.getElementById("btnSettings");
      if (btn) {
        btn.hidden = false;
        btn.addEventListener("click", function () {
          Promise.resolve()
            .then(function () { return api.invoke("client_action", { action: "open_settings" }); })
            .catch(function () {});
        });
      }
    }
    if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", wireControls);
    else wireControls();

    doc.addEventListener("click", function (e) {
      var t = e.target;
      var a = t && t.closest ? t.closest("a") : null;
      if (!a) return;
      var href = a.getAttribute("href");
      if (href === null) return;
      if (isDownload(href)) {
        if (!api.opener || typeof api.opener.openUrl !== "function") return;
        e.preventDefault();
        Promise.resolve()
          .then(function () { return api.opener.openUrl(base + href); })
          .catch(function () {});
        return;
      }
      if (!isSiteLocal(href)) return;
      if (a.getAttribute("target") === "_blank") {
        e.preventDefault();
        openInClient(href);
      }
    }, true);

    function checkUpdate() {
      var today = new Date().toISOString().slice(0, 10);
      try {
        if (win.localStorage.getItem("hwUpdateChecked") === today) return;
      } catch (e) { /* storage unavailable: check anyway */ }
      Promise.resolve()
        .then(function () { return origFetch.call(win, base + "/api/client/version"); })
        .then(function (r) { return r.json(); })
        .then(function (v) {
          try { win.localStorage.setItem("hwUpdateChecked", today); } catch (e) { /* not kept */ }
          var ver = v && typeof v.version === "string" ? v.version : "";
          var own = shellValue(win, "__CLIENT_VERSION__");
          var mine = typeof own === "string" ? own : "";
          if (ver && newerThan(ver, mine)) {
            return api.invoke("notify", {
              title: "有新版本 " + ver,
              body: "在「设置 → 关于 → 检查更新」里下载安装",
            });
          }
        })
        .catch(function () {});
    }
  }

  if (typeof window === "object" && window) window.QvlPage = QvlPage;
  if (typeof window === "object" && window && window.document) install(window);

  if (typeof module === "object" && module.exports) {
    module.exports = {
      isSiteLocal: isSiteLocal,
      isDownload: isDownload,
      localPath: localPath,
      withBase: withBase,
      verNum: verNum,
      newerThan: newerThan,
      opacityValue: opacityValue,
      QvlPage: QvlPage,
    };
  }
})();
