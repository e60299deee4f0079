// Widget probe: the widget page's rows, components, font, reminder texts,
// geometry and masks. Run by the --probe= run in the widget window; a widget
// without a clock throws at clockGap and reports nothing.
(function () {
  "use strict";
  var win = window;
  function all(selector) { return document.querySelectorAll(selector); }
  function first(selector) { return document.querySelector(selector); }
  function style(el) { return getComputedStyle(el); }
  function shown(id) {
    var el = document.getElementById(id);
    return !!el && !el.hidden;
  }
  function display(id) {
    var el = document.getElementById(id);
    return el ? style(el).display : "";
  }
  function remindTexts() {
    if (typeof win.QvlRemindText !== "function") return "缺模块";
    var t = win.QvlRemindText("prepare", {
      period: { name: "第2节", start: "10:40", end: "11:20" },
      cell: { s: "语文" },
      leftSec: 120,
    }, {});
    return [t.mask, t.main, t.sub, t.voice].join("|");
  }
  var segs = Array.prototype.slice.call(all(".seg"));
  var clock = first(".c-clock");
  var sep = first(".seg-sep");
  var seg = segs[0];
  var winw = win.__WIDGET_WINW__;
  var fonts = document.fonts;
  var report = {
    rows: all(".row").length,
    comps: all(".row .c").length,
    segs: segs.length,
    sepSegs: all(".seg-sep").length,
    clock: clock ? clock.textContent : "",
    build: win.__CLIENT_BUILD__ === undefined || win.__CLIENT_BUILD__ === null ? "" : String(win.__CLIENT_BUILD__),
    fontOk: fonts ? (fonts.check('16px "QVL Island"') ? "loaded" : "missing") : "n/a",
    fontStatus: fonts ? fonts.status : "",
    remindTextOk: remindTexts(),
    dockW: !winw ? "" : String(winw),
    fontFam: style(document.body).fontFamily.slice(0, 40),
    emptyPills: segs.filter(function (el) {
      return !el.classList.contains("seg-sep") && style(el).display !== "none" && el.textContent.trim() === "";
    }).length,
    sepBg: sep ? style(sep).backgroundColor : "",
    segRadius: seg ? style(seg).borderRadius : "",
    segBlur: seg ? (style(seg).backdropFilter || style(seg).webkitBackdropFilter || "") : "",
    clockGap: style(clock).gap,
    clockText: clock && clock.querySelector(".digits") ? clock.querySelector(".digits").textContent : "",
    selftest: typeof win.__WIDGET_SELFTEST__ === "function" ? win.__WIDGET_SELFTEST__() : null,
    chips: all(".c-sched .chip").length,
    wx: Array.prototype.some.call(all(".wx-ico"), function (el) { return !!el.getAttribute("src"); }),
    hint: shown("hint"),
    h: document.body.scrollHeight,
    w: win.innerWidth,
    maskAttr: shown("mask"),
    ovAttr: shown("overlay"),
    maskCss: display("mask"),
    ovCss: display("overlay"),
  };
  var api = win.__TESSLY__;
  if (api && api.invoke) api.invoke("probe_report", { data: "悬浮窗现场：" + JSON.stringify(report) }).catch(function () {});
})();
