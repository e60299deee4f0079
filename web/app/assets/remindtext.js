/* Reminder texts: the one place that words every reminder (board cards and
   speech, widget masks and overlays), so what a class sees and hears agree.
   Also the fill of the per-second bars that both pages move (the board's
   lesson band, the widget's reminder overlay). */
(function () {
  "use strict";

  var DEFAULTS = {
    maskPrepare: "即将上课",
    maskStart: "上课",
    maskEnd: "课间休息",
    maskAfter: "放学",
    voicePrepare: "准备上课，请回到座位并保持安静，做好上课准备。下节课是：{subject}{teacher}。",
    voiceStart: "上课",
    voiceAfter: "放学了，请同学们整理好物品，有序离校。",
    voiceEndNext: "本节{break}长{last}分钟，下节课是：{subject}{teacher}。",
    voiceEndLast: "本节{break}长{last}分钟，{name}结束了。",
    afterText: "今天的课程到此结束，请同学们整理好物品，有序放学。",
  };

  function obj(v) {
    return v && typeof v === "object" ? v : {};
  }

  function str(v) {
    return v === undefined || v === null ? "" : String(v);
  }

  function num(v) {
    var n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
    return isFinite(n) ? n : 0;
  }

  // Nearest whole unit, halves up, never below zero.
  function roundUp(v) {
    return Math.max(0, Math.floor(num(v) + 0.5));
  }

  function fmtLeft(sec) {
    var s = roundUp(sec);
    var m = Math.floor(s / 60);
    var r = s % 60;
    if (m > 0) return m + " 分" + (r > 0 ? " " + r + " 秒" : "");
    return r + " 秒";
  }

  // A template that is missing, not text or empty counts as not set.
  function pick(cfg, key, fallback) {
    var t = cfg[key];
    return typeof t === "string" && t !== "" ? t : fallback;
  }

  function fill(tpl, vals) {
    return String(tpl).replace(/\{(left|subject|name|start|end|teacher|break|last|mask)\}/g, function (_, key) {
      return str(vals[key]);
    });
  }

  function teacherOf(cfg, cell) {
    return cfg.showTeacherName === true && str(cell.t) !== "" ? "，" + str(cell.t) : "";
  }

  function QvlRemindText(kind, ctx, cfg) {
    ctx = obj(ctx);
    cfg = obj(cfg);
    var period = obj(ctx.period);
    var cell = obj(ctx.cell);
    var next = ctx.nextClass && typeof ctx.nextClass === "object" ? ctx.nextClass
      : ctx.next && typeof ctx.next === "object" ? ctx.next : null;
    var nextCell = obj(ctx.nextCell);
    var subject = str(cell.s) || str(period.name);
    var vals = {
      left: fmtLeft(ctx.leftSec),
      subject: subject,
      name: str(period.name),
      start: str(period.start),
      end: str(period.end),
      teacher: teacherOf(cfg, cell),
      "break": str(ctx.breakName) || "课间",
      last: String(roundUp(ctx.breakMin)),
      mask: "",
    };
    var span = str(period.start) + "-" + str(period.end);

    if (kind === "prepare") {
      return {
        mask: fill(pick(cfg, "maskPrepare", DEFAULTS.maskPrepare), vals),
        main: "距上课还剩 " + vals.left,
        sub: "下节课是：" + subject + " " + span,
        voice: fill(pick(cfg, "voicePrepare", DEFAULTS.voicePrepare), vals),
      };
    }
    if (kind === "start") {
      return {
        mask: fill(pick(cfg, "maskStart", DEFAULTS.maskStart), vals),
        main: str(period.name) + (subject ? " " + subject : ""),
        sub: span,
        voice: fill(pick(cfg, "voiceStart", DEFAULTS.voiceStart), vals),
      };
    }
    if (kind === "after") {
      return {
        mask: fill(pick(cfg, "maskAfter", DEFAULTS.maskAfter), vals),
        main: fill(pick(cfg, "afterText", DEFAULTS.afterText), vals),
        sub: str(ctx.afterNext),
        voice: fill(pick(cfg, "voiceAfter", DEFAULTS.voiceAfter), vals),
      };
    }

    // Anything else is the end of a lesson.
    var nextSubject = next ? str(nextCell.s) || str(next.name) : "";
    var main = fill(pick(cfg, "overlayEndText", ""), vals);
    if (main === "") main = "本节" + vals["break"] + "长 " + vals.last + " 分钟";
    var voiceVals = {};
    for (var k in vals) voiceVals[k] = vals[k];
    voiceVals.subject = nextSubject;
    voiceVals.teacher = teacherOf(cfg, nextCell);
    return {
      mask: fill(pick(cfg, "maskEnd", DEFAULTS.maskEnd), vals),
      main: main,
      sub: next ? "下节课是：" + nextSubject + " " + str(next.start) + "-" + str(next.end) : "",
      voice: fill(pick(cfg, "voiceEnd", next ? DEFAULTS.voiceEndNext : DEFAULTS.voiceEndLast), voiceVals),
    };
  }

  // A bar's fill in whole device pixels (the window's zoom is in the ratio).
  // A per-second bar is moved only when this changes: over a lesson it gains
  // a pixel every ten seconds or so, and a one-second transition that moves
  // it by less than a pixel repaints the window for a whole second for nothing.
  function fillPixels(fraction, trackCss, ratio) {
    var f = typeof fraction === "number" && isFinite(fraction) ? Math.max(0, Math.min(1, fraction)) : 0;
    var w = typeof trackCss === "number" && isFinite(trackCss) && trackCss > 0 ? trackCss : 0;
    var r = typeof ratio === "number" && isFinite(ratio) && ratio > 0 ? ratio : 1;
    return Math.round(f * w * r);
  }

  // One bar's fill over time. next() answers the share of the track to set,
  // or null while the fill set last still stands.
  function barFill() {
    // The fill and the track in device pixels at the last setting, as one
    // text; null before the first and after a track that was not laid out.
    var shownKey = null;
    return {
      // Nothing set in device pixels yet: a new fill takes its share at once.
      fresh: function () { return shownKey === null; },
      next: function (fraction, trackCss, ratio) {
        var f = typeof fraction === "number" && isFinite(fraction) ? Math.max(0, Math.min(1, fraction)) : 0;
        var device = trackCss * ratio;
        if (!(device >= 1)) {
          shownKey = null;
          return f;
        }
        var px = fillPixels(f, trackCss, ratio), key = px + "/" + device;
        if (key === shownKey) return null;
        shownKey = key;
        return px / device;
      },
    };
  }

  if (typeof window === "object" && window) {
    window.QvlRemindText = QvlRemindText;
    window.QvlRemindFmtLeft = fmtLeft;
    window.QvlBarFill = barFill;
  }

  if (typeof module === "object" && module.exports) {
    module.exports = { QvlRemindText: QvlRemindText, QvlRemindFmtLeft: fmtLeft, fillPixels: fillPixels, QvlBarFill: barFill };
  }
})();
