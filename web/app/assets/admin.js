/* Homework editor (admin.html). One script in sections: the pure rules
   (exported for node tests), then the page — core (modes, gate, requests,
   loading a day, subject panel, save queue), entry builder, signature book,
   schedule sheet, date hints and display order. */
/* global QvlPage */
(function () {
  "use strict";

  /* ================================================================
   * Pure rules: values and dates
   * ================================================================ */
  var WEEKCH = "日一二三四五六";
  var DAY_MS = 86400000;
  var SIGN_TTL = 120000;
  var BOARD_ACTOR = "教室大屏";
  var MAX_FILE = 4 * 1024 * 1024;
  // A stalled request fails like a lost connection, so the save queue moves on.
  var REQ_TIMEOUT = 15000;

  function str(v) {
    return typeof v === "string" ? v : typeof v === "number" && isFinite(v) ? String(v) : "";
  }
  function isObj(v) {
    return !!v && typeof v === "object" && !Array.isArray(v);
  }
  function obj(v) {
    return isObj(v) ? v : {};
  }
  function arr(v) {
    return Array.isArray(v) ? v : [];
  }
  function copy(v) {
    return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
  }
  function pad2(n) {
    return (n < 10 ? "0" : "") + n;
  }
  // Server texts inside our own text: the one rule of apibase.js, loaded first.
  var bidi = QvlPage.bidi;
  function toIso(d) {
    return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate());
  }
  // YYYY-MM-DD as local midnight, or null unless it is a real calendar date.
  function parseIso(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof s === "string" ? s : "");
    if (!m) return null;
    var d = new Date(+m[1], +m[2] - 1, +m[3]);
    return d.getFullYear() === +m[1] && d.getMonth() === +m[2] - 1 && d.getDate() === +m[3] ? d : null;
  }
  function addDays(iso, n) {
    var d = parseIso(iso);
    return d ? toIso(new Date(d.getFullYear(), d.getMonth(), d.getDate() + n)) : iso;
  }
  function weekChar(iso) {
    var d = parseIso(iso);
    return d ? WEEKCH.charAt(d.getDay()) : "";
  }
  function shortLabel(iso) {
    var d = parseIso(iso);
    return d ? d.getMonth() + 1 + "月" + d.getDate() + "日" : str(iso);
  }
  // "M月D日 星期X", with "YYYY年" in front outside the current year.
  function dayLabel(iso, now) {
    var d = parseIso(iso);
    if (!d) return str(iso);
    var y = d.getFullYear() !== (now || new Date()).getFullYear() ? d.getFullYear() + "年" : "";
    return y + shortLabel(iso) + " 星期" + WEEKCH.charAt(d.getDay());
  }
  function hms(d) {
    return pad2(d.getHours()) + ":" + pad2(d.getMinutes()) + ":" + pad2(d.getSeconds());
  }
  // Header values must be ASCII; a text that cannot be encoded sends nothing.
  function encodeHeader(v) {
    try {
      return encodeURIComponent(str(v));
    } catch (e) {
      return "";
    }
  }

  function entriesOf(subj) {
    return arr(obj(subj).entries);
  }
  function subjectCount(day) {
    var n = 0;
    var s = obj(obj(day).subjects);
    Object.keys(s).forEach(function (k) { if (entriesOf(s[k]).length) n++; });
    return n;
  }
  // The day part of a reply as the editor keeps it; entries that are not
  // objects are left out.
  function normDay(v) {
    var d = obj(v);
    var out = { order: arr(d.order).map(str).filter(Boolean), subjects: {} };
    var s = obj(d.subjects);
    Object.keys(s).forEach(function (k) {
      var r = obj(s[k]);
      out.subjects[k] = {
        updatedAt: str(r.updatedAt), actor: str(r.actor), actorRole: str(r.actorRole),
        entries: arr(r.entries).filter(isObj),
      };
    });
    return out;
  }
  function periodDays(p) {
    return isObj(p) ? Number(p.days) || 0 : 0;
  }
  // Where a day reply sends the editor: the anchor of a multi-day period when
  // the day itself is empty, else the date asked for.
  function targetDate(reply, asked) {
    var r = obj(reply);
    var date = parseIso(str(r.date)) ? r.date : asked;
    var p = r.period;
    if (periodDays(p) > 1 && subjectCount(r.day) === 0 && parseIso(str(p.anchor))) return p.anchor;
    return date;
  }
  function entrySummary(e) {
    e = obj(e);
    var k = str(e.k);
    var t = str(e.t);
    var x = str(e.x);
    var tx = t && x ? t + " " + x : t || x;
    return [k, tx].filter(Boolean).join(" · ");
  }
  function sameSource(e, src) {
    e = obj(e);
    return str(e.k) === src.k && str(e.t) === src.t && str(e.x) === src.x;
  }
  function sourceOf(e) {
    e = obj(e);
    return { k: str(e.k), t: str(e.t), x: str(e.x) };
  }

  /* ================================================================
   * Pure rules: entry builder
   * ================================================================ */
  function numField(id, label, n, o) {
    o = o || {};
    return {
      id: id, type: "num", label: label, n: n, prefix: o.prefix || "", compact: !!o.compact,
      full: !!o.full, all: !!o.all, single: !!o.single, optional: !!o.optional,
    };
  }
  function textField(id, label, def) {
    return { id: id, type: "text", label: label, max: 300, def: def || "" };
  }
  function joined(list) {
    return list.join("、");
  }

  var PRESETS = {
    "语文": [
      { label: "练习册", shape: "pair", fields: [numField("lesson", "第几课", 24), numField("period", "第几课时", 4)],
        fmt: function (l, p) { return "练习册 第" + l + "课 第" + joined(p) + "课时"; } },
      { label: "抄写", shape: "single", fields: [numField("lesson", "第几课（读读写写）", 24)],
        fmt: function (l) { return "抄写 第" + joined(l) + "课 读读写写"; } },
      { label: "背诵", shape: "pair", fields: [numField("lesson", "第几课", 24), numField("para", "段落（可多选）", 12, { full: true })],
        fmt: function (l, p) { return "背诵 第" + l + "课 " + (p[0] === "全文" ? "全文" : "第" + joined(p) + "段"); } },
      { label: "积累作业", shape: "const", fields: [], fmt: function () { return "积累作业"; } },
      { label: "小练笔", shape: "f1", fields: [textField("theme", "练笔主题（必填）")],
        fmt: function (t) { return "小练笔 · " + t; } },
    ],
    "数学": [
      { label: "导学案", shape: "pair",
        fields: [numField("pg", "页码（导学案共 126 页，可多选/范围）", 126, { prefix: "P", compact: true }),
          numField("gp", "第几课时（选填）", 4, { optional: true })],
        fmt: function (p, g) { return "导学案 P" + p + (g.length ? " 第" + joined(g) + "课时" : ""); } },
      { label: "作业", shape: "pair",
        fields: [numField("pg", "页码（作业本共 122 页，可多选/范围）", 122, { prefix: "P", compact: true }),
          numField("gp", "第几课时（选填）", 4, { optional: true })],
        fmt: function (p, g) { return "作业 P" + p + (g.length ? " 第" + joined(g) + "课时" : ""); } },
      { label: "改错", shape: "f1", fields: [textField("content", "改错内容（必填）")],
        fmt: function (t) { return "改错 · " + t; } },
      { label: "复习", shape: "review",
        fields: [numField("ch", "第几章", 8, { all: true, single: true }), numField("ls", "第几课", 8, { all: true, single: true }),
          numField("gp", "第几课时", 4, { all: true, single: true })] },
      { label: "预习·页码", shape: "single", fields: [numField("pg2", "课本页数（可多选）", 30, { prefix: "P" })],
        fmt: function (p) { return "预习课本 " + p.map(function (x) { return "P" + x; }).join("、") + " 页"; } },
      { label: "预习·章节", shape: "pair", fields: [numField("ch2", "第几章", 8), numField("sec", "第几节", 8)],
        fmt: function (c, s) { return "预习课本 第" + c + "章第" + joined(s) + "节"; } },
    ],
    "英语": [
      { label: "作业单", shape: "single", fields: [numField("pg", "第几页（可多选）", 30)],
        fmt: function (p) { return "作业单 第" + joined(p) + "页"; } },
      { label: "听读", shape: "listen", fields: [textField("text", "听读内容（可留空）")],
        fmt: function (t) { return "听读 15 分钟" + (t ? " · " + t : ""); } },
      { label: "抄写", shape: "single", fields: [numField("unit", "第几单元（可多选）", 14)],
        fmt: function (u) { return "抄写 第" + joined(u) + "单元"; } },
      { label: "记录好词好句", shape: "f1", fields: [textField("content", "内容（必填）")],
        fmt: function (t) { return "记录好词好句 · " + t; } },
      { label: "整理笔记", shape: "f1", fields: [textField("content", "整理内容（可修改）", "抄错题，课内巩固，课外延伸")],
        fmt: function (t) { return "整理笔记 · " + t; } },
      { label: "背诵", shape: "f1", fields: [textField("content", "背诵内容（必填）")],
        fmt: function (t) { return "背诵 · " + t; } },
    ],
  };
  var TYPING = ["生物", "地理", "历史", "道法", "美术", "生安", "体育", "其他"];

  function kindsOf(subject) {
    var free = { label: PRESETS[subject] ? "其他" : TYPING.indexOf(subject) >= 0 ? "自由填写" : "其他", shape: "free", fields: [] };
    return (PRESETS[subject] || []).concat([free]);
  }
  function kindOf(subject, label) {
    var ks = kindsOf(subject);
    for (var i = 0; i < ks.length; i++) if (ks[i].label === label) return ks[i];
    return null;
  }
  function freeKindOf(subject) {
    var ks = kindsOf(subject);
    return ks[ks.length - 1];
  }

  // Typed numbers and ranges: "5-7, 9", "12至10". Pages are told apart by
  // their value, so "07" and "7" are one.
  function parseTokens(text) {
    var s = str(text).replace(/\s*([-–~至])\s*/g, "$1").replace(/[，、\s]/g, ",");
    var out = [];
    var seen = {};
    function add(v) {
      var key = String(parseInt(v, 10));
      if (seen[key]) return;
      seen[key] = true;
      out.push(v);
    }
    s.split(",").forEach(function (piece) {
      piece = piece.trim();
      if (!piece) return;
      var m = /^(\d+)[-–~至](\d+)$/.exec(piece);
      if (m) {
        var a = parseInt(m[1], 10);
        var b = parseInt(m[2], 10);
        if (a > b) { var t = a; a = b; b = t; }
        for (var i = a; i <= Math.min(b, 999); i++) add(String(i));
        return;
      }
      if (/^\d{1,3}$/.test(piece)) add(piece);
    });
    return out;
  }

  // Values of one field for the texts: "全文" alone, else numbers ascending
  // (other values after them).
  function mergeSel(values) {
    var list = arr(values).map(str).filter(Boolean);
    if (list.indexOf("全文") >= 0) return ["全文"];
    var nums = [];
    var other = [];
    list.forEach(function (v) {
      if (/^\d+$/.test(v)) {
        var n = parseInt(v, 10);
        if (nums.indexOf(n) < 0) nums.push(n);
      } else if (other.indexOf(v) < 0) other.push(v);
    });
    nums.sort(function (a, b) { return a - b; });
    return nums.concat(other);
  }

  function sameValue(a, b) {
    return a === b || (/^\d+$/.test(a) && /^\d+$/.test(b) && parseInt(a, 10) === parseInt(b, 10));
  }
  function hasValue(list, v) {
    return arr(list).some(function (x) { return sameValue(str(x), v); });
  }

  function textValue(sel, f) {
    var v = sel[f.id];
    return (v === undefined ? f.def : str(v)).trim();
  }
  function firstValue(list) {
    var v = str(arr(list)[0]);
    return /^\d+$/.test(v) ? String(parseInt(v, 10)) : v;
  }
  function reviewTexts(sel) {
    var ch = firstValue(sel.ch);
    if (!ch) return [];
    var parts;
    if (ch === "all") parts = ["全部章节"];
    else {
      parts = ["第" + ch + "章"];
      var ls = firstValue(sel.ls);
      if (!ls || ls === "all") parts.push("全部课");
      else {
        parts.push("第" + ls + "课");
        var gp = firstValue(sel.gp);
        parts.push(!gp || gp === "all" ? "全部课时" : "第" + gp + "课时");
      }
    }
    return ["复习 " + parts.join(" ")];
  }

  // The texts a selection yields for a kind; free kinds yield none.
  function genTexts(kind, sel) {
    if (!kind || !kind.shape || kind.shape === "free") return [];
    sel = obj(sel);
    var f = kind.fields;
    var vals = function (i) { return mergeSel(sel[f[i].id]); };
    switch (kind.shape) {
      case "pair": {
        var a = vals(0);
        var b = vals(1);
        if (!a.length || (!b.length && !f[1].optional)) return [];
        return a.map(function (v) { return kind.fmt(v, b); });
      }
      case "single": {
        var s = vals(0);
        return s.length ? [kind.fmt(s)] : [];
      }
      case "const":
        return [kind.fmt()];
      case "listen":
        return [kind.fmt(textValue(sel, f[0]))];
      case "f1": {
        var t = textValue(sel, f[0]);
        return t ? [kind.fmt(t)] : [];
      }
      case "review":
        return reviewTexts(sel);
      default:
        return [];
    }
  }

  // A tap on a number chip.
  function tapValue(field, list, v) {
    list = arr(list).slice();
    if (field.single) return list.length === 1 && sameValue(str(list[0]), v) ? [] : [v];
    if (hasValue(list, v)) return list.filter(function (x) { return !sameValue(str(x), v); });
    if (v === "全文" || v === "all") return [v];
    return list.filter(function (x) { return x !== "全文" && x !== "all"; }).concat([v]);
  }
  // Typed values join the field's list; a single field takes the first.
  function addTyped(field, list, text) {
    var got = parseTokens(text);
    if (!got.length) return arr(list).slice();
    if (field.single) return [got[0]];
    var out = arr(list).slice();
    got.forEach(function (v) { if (!hasValue(out, v)) out.push(v); });
    return out;
  }

  /* ================================================================
   * Pure rules: signature book
   * ================================================================ */
  var ROLES = ["课代表", "老师", "班长", "学习委员", "自定义"];
  var FAKE_NAMES = ["测试", "test", "asdf", "qwer", "admin", "匿名", "未知", "无", "占位", "xxx", "aaa", "111", "123"];

  // The real-name rule, as the server applies it; "" when the name passes.
  function nameProblem(name) {
    var n = str(name).trim();
    var chars = Array.from(n);
    if (chars.length < 2) return "姓名至少 2 个字";
    if (chars.length > 12) return "姓名过长（最多 12 个字）";
    if (!chars.every(function (c) { return /^[\u4e00-\u9fa5A-Za-z·．.\s]$/.test(c); })) {
      return "姓名只能是中文或英文字母（可含间隔号）";
    }
    var core = n.replace(/[\s·．.]/g, "");
    var cc = Array.from(core);
    if (cc.length < 2) return "姓名至少 2 个字";
    if (cc.every(function (c) { return c === cc[0]; })) return "姓名不能是重复的同一个字";
    var low = core.toLowerCase();
    if (FAKE_NAMES.some(function (w) { return low.indexOf(w) >= 0; })) return "请填写真实姓名（不要用测试或占位字样）";
    return "";
  }

  // The role text that signs: a subject before "课代表" and "老师", the typed
  // title for "自定义".
  function composeRole(role, subject, custom) {
    if (role === "课代表" || role === "老师") return str(subject) + role;
    if (role === "自定义") return str(custom).trim();
    return str(role);
  }
  // A remembered role text back to the add form's buttons.
  function parseRole(text, subjects) {
    var t = str(text).trim();
    var subs = arr(subjects);
    if (!t) return { role: "课代表", subject: "", custom: "" };
    if (ROLES.indexOf(t) >= 0 && t !== "自定义") return { role: t, subject: "", custom: "" };
    var suffixes = ["课代表", "老师"];
    for (var i = 0; i < suffixes.length; i++) {
      var sfx = suffixes[i];
      var s = t.slice(0, t.length - sfx.length);
      if (t.length > sfx.length && t.slice(-sfx.length) === sfx && subs.indexOf(s) >= 0) {
        return { role: sfx, subject: s, custom: "" };
      }
    }
    return { role: "自定义", subject: "", custom: t };
  }
  function signFresh(sign, subject, date, now) {
    sign = obj(sign);
    return !!str(sign.actor) && sign.subject === subject && sign.date === date &&
      typeof sign.at === "number" && now - sign.at >= 0 && now - sign.at < SIGN_TTL;
  }

  /* ================================================================
   * Pure rules: schedule sheet
   * ================================================================ */
  var WEEKDAY_NAMES = { "周一": 1, "周二": 2, "周三": 3, "周四": 4, "周五": 5, "周六": 6, "周日": 7 };

  function weekdayOf(cell) {
    var c = str(cell).replace(/\s/g, "");
    if (c.indexOf("星期") === 0) c = "周" + c.slice(2);
    return WEEKDAY_NAMES[c] || 0;
  }
  // At tabs when the line has one; else at runs of two or more blanks and at
  // commas outside parentheses.
  function splitLine(line) {
    if (line.indexOf("\t") >= 0) return line.split("\t").map(function (c) { return c.trim(); });
    var out = [];
    line.split(/\s{2,}/).forEach(function (part) {
      var cur = "";
      var depth = 0;
      for (var i = 0; i < part.length; i++) {
        var ch = part.charAt(i);
        if (ch === "(" || ch === "（") depth++;
        else if ((ch === ")" || ch === "）") && depth > 0) depth--;
        if (ch === "," && depth === 0) {
          out.push(cur);
          cur = "";
        } else cur += ch;
      }
      out.push(cur);
    });
    return out.map(function (c) { return c.trim(); });
  }
  function periodKey(text) {
    return str(text).replace(/[（(][^（()）]*[)）]?/g, "").replace(/\s/g, "");
  }
  function splitCell(cell) {
    var m = /^(.+?)[（(]([^（()）]*)[)）]?$/.exec(cell);
    return m ? { s: m[1].trim(), t: m[2].trim() } : { s: cell, t: "" };
  }

  // Pasted timetable text read against the class's periods, when the server
  // cannot be reached: weekday → period → {s, t}, or null.
  function parsePastedGrid(text, periods) {
    var rows = str(text).split(/\r\n|\r|\n/).filter(function (l) { return l.trim() !== ""; }).map(splitLine);
    var names = {};
    arr(periods).forEach(function (p) {
      var n = str(obj(p).name);
      if (n) names[n.replace(/\s/g, "")] = n;
    });
    var head = -1;
    var cols = {};
    for (var i = 0; i < rows.length && head < 0; i++) {
      var found = {};
      var n = 0;
      rows[i].forEach(function (c, j) {
        var wd = weekdayOf(c);
        if (wd) { found[j] = wd; n++; }
      });
      if (rows[i].length >= 3 && n >= 3) { head = i; cols = found; }
    }
    if (head < 0) return null;
    var grid = {};
    var cells = 0;
    for (var r = head + 1; r < rows.length; r++) {
      var period = names[periodKey(rows[r][0])];
      if (!period) continue;
      Object.keys(cols).forEach(function (j) {
        var c = rows[r][j];
        if (c === undefined || c === "" || c === "—" || c === "-") return;
        var wd = String(cols[j]);
        (grid[wd] = grid[wd] || {})[period] = splitCell(c);
        cells++;
      });
    }
    return cells ? grid : null;
  }

  function clampBefore(v) {
    var n = parseInt(v, 10);
    if (!isFinite(n)) return 0;
    return Math.max(0, Math.min(20, n));
  }

  /* ================================================================
   * Pure rules: date hints and order
   * ================================================================ */
  function dateHint(shown, now, count) {
    if (!parseIso(shown)) return "";
    var t = "星期" + weekChar(shown);
    if (shown === toIso(now)) t += " · 今天";
    else if (shown === toIso(new Date(now.getTime() + DAY_MS))) t += " · 明天";
    if (count > 0) t += " · 已登记 " + count + " 科";
    return t;
  }
  // The warning strip: null when hidden, else its line and, when the board
  // shows another date, the second line and the date to go to.
  function notTodayInfo(shown, today, focus, period, now) {
    if (periodDays(period) > 1 || shown === today) return null;
    var out = { line: "正在编辑 " + dayLabel(shown, now) + " 的作业", second: "", focus: "" };
    if (shown !== focus) {
      out.second = "大屏当前显示 " + dayLabel(focus, now) + " 的内容";
      out.focus = focus;
    }
    return out;
  }
  function periodLine(p) {
    p = obj(p);
    return (p.kind === "weekend" ? "周末作业" : "本周期") + "共 " + periodDays(p) + " 天 · 录一次，以下日期都会显示（编辑的是同一条记录）";
  }
  // The date being edited is marked; every other date that holds a record
  // (the anchor, or one with its own entries) opens that record.
  function periodCells(p, editing, now) {
    p = obj(p);
    var anchor = parseIso(str(p.anchor)) ? p.anchor : editing;
    var own = {};
    var merged = obj(p.merged);
    Object.keys(merged).forEach(function (k) {
      arr(merged[k]).forEach(function (e) { if (isObj(e) && parseIso(str(e.on))) own[e.on] = true; });
    });
    return arr(p.dates).filter(function (d) { return !!parseIso(d); }).map(function (d) {
      var open = d !== editing && (d === anchor || !!own[d]);
      return {
        date: d, week: "周" + weekChar(d), label: shortLabel(d), current: d === editing, open: open,
        aria: open && d !== anchor ? "打开 " + dayLabel(d, now) + " 单独录入的记录" : dayLabel(d, now),
      };
    });
  }
  // The dialog's list: the day's order (else the class's subjects) without
  // subjects the class no longer has, then the missing ones in class order.
  function orderList(order, subjects) {
    var subs = arr(subjects).map(str).filter(Boolean);
    var base = arr(order).length ? arr(order) : subs;
    var out = [];
    base.forEach(function (s) {
      s = str(s);
      if (subs.indexOf(s) >= 0 && out.indexOf(s) < 0) out.push(s);
    });
    subs.forEach(function (s) { if (out.indexOf(s) < 0) out.push(s); });
    return out;
  }

  var PURE = {
    toIso: toIso, parseIso: parseIso, addDays: addDays, dayLabel: dayLabel, shortLabel: shortLabel,
    encodeHeader: encodeHeader, normDay: normDay, targetDate: targetDate, entrySummary: entrySummary,
    PRESETS: PRESETS, TYPING: TYPING, kindsOf: kindsOf, kindOf: kindOf, parseTokens: parseTokens,
    mergeSel: mergeSel, genTexts: genTexts, tapValue: tapValue, addTyped: addTyped,
    nameProblem: nameProblem, composeRole: composeRole, parseRole: parseRole, signFresh: signFresh,
    parsePastedGrid: parsePastedGrid, clampBefore: clampBefore, dateHint: dateHint,
    notTodayInfo: notTodayInfo, periodLine: periodLine, periodCells: periodCells, orderList: orderList,
  };

  if (typeof module === "object" && module.exports) module.exports = PURE;
  if (typeof window !== "object" || !window || !window.document || typeof module === "object") return;

  /* ================================================================
   * Core: page state, helpers, toasts, dialogs
   * ================================================================ */
  var doc = window.document;
  // The request rules every page shares (apibase.js, loaded first); a typed
  // class code is checked with these.
  var shared = window.QvlPage;
  var headerSafe = shared.headerSafe, CODE_CHARS = shared.CODE_CHARS;
  var S = {
    cls: null,            // class record in use
    teacher: false,       // teacher mode (class and code from the address)
    board: false,         // board entry: signatures apply
    embed: false,
    config: {}, subjects: [], calendar: {},
    shown: "", editDate: "", day: null, period: null,
    focus: "", focusOn: "", schoolToday: false,
    subject: "", kind: "", sel: {},
    edit: null,           // {index, src} of the entry being edited
    queue: Promise.resolve(),
    loadSeq: 0, saveEpoch: 0, dateGen: 0,
    ready: false, follow: false, loadError: "",
    emptied: {},          // subjects the user emptied: only these may be deleted
    pending: {},          // subject → saves not answered yet
    unsaved: {},          // subject → its last save failed or was not signed
    orderSaving: false,
    pass: "",             // edit password, page memory only
    signer: "",           // a name asked at a save, when storage keeps none
    sign: { role: "", actor: "", subject: "", date: "", at: 0 },
    signWait: null,
    hint: "",
    query: null,
  };

  function $(id) {
    return doc.getElementById(id);
  }
  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function button(cls, text, onClick) {
    var b = el("button", cls, text);
    b.type = "button";
    if (onClick) b.addEventListener("click", onClick);
    return b;
  }
  function input(type, o) {
    var i = el(type === "textarea" ? "textarea" : "input", o && o.cls);
    if (type !== "textarea") i.type = type;
    o = o || {};
    if (o.max) i.maxLength = o.max;
    if (o.placeholder) i.placeholder = o.placeholder;
    if (o.numeric) i.setAttribute("inputmode", "numeric");
    if (o.value !== undefined) i.value = o.value;
    i.autocomplete = "off";
    return i;
  }
  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }
  function remove(node) {
    if (node && node.parentNode) node.parentNode.removeChild(node);
  }
  function enc(v) {
    return encodeURIComponent(str(v));
  }
  function today() {
    return toIso(new Date());
  }
  // The server's focus date while it is from today's device date, else today.
  function focusDate() {
    return S.focus && S.focusOn === today() ? S.focus : today();
  }
  function storageGet(area, key) {
    try { return window[area].getItem(key); } catch (e) { return null; }
  }
  function storageSet(area, key, v) {
    try { window[area].setItem(key, v); } catch (e) { /* kept in memory only */ }
  }
  function teacherName() {
    return str(storageGet("localStorage", "hwTeacherName")).trim() || S.signer;
  }

  var ICONS = {
    pencil: "M4 20h4L19 9l-4-4L4 16v4zM14 6l4 4",
    warn: "M12 3.5 2.5 20h19L12 3.5zM12 10v4.5M12 17.3v.2",
    info: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v5.5M12 7.6v.2",
  };
  function icon(name) {
    var ns = "http://www.w3.org/2000/svg";
    var svg = doc.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    var p = doc.createElementNS(ns, "path");
    p.setAttribute("d", ICONS[name]);
    p.setAttribute("fill", "none");
    p.setAttribute("stroke", "currentColor");
    p.setAttribute("stroke-width", "1.8");
    p.setAttribute("stroke-linecap", "round");
    p.setAttribute("stroke-linejoin", "round");
    svg.appendChild(p);
    return svg;
  }

  function toast(text, isErr) {
    var box = $("toasts");
    if (!box) return;
    var t = el("div", "toast" + (isErr ? " err" : ""), text);
    box.appendChild(t);
    setTimeout(function () {
      t.classList.add("out");
      setTimeout(function () { remove(t); }, 400);
    }, 2600);
  }

  // Overlays stack: each new one sits above those already open.
  var overlays = [];
  function overlay(kind, onBackdrop) {
    var z = overlays.length ? overlays[overlays.length - 1].z + 2 : 0;
    var mask = el("div", "mask" + (kind === "sheet" ? " sheetmask" : ""));
    var box = el("div", kind === "sheet" ? "sheet edsheet" : "dialog");
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-modal", "true");
    if (z) {
      mask.style.zIndex = String(90 + z);
      box.style.zIndex = String(95 + z);
    }
    var o = { mask: mask, box: box, z: 90 + z, release: null };
    o.close = function () {
      remove(mask);
      remove(box);
      var i = overlays.indexOf(o);
      if (i >= 0) overlays.splice(i, 1);
      if (o.release) o.release();
    };
    mask.addEventListener("click", function (e) {
      if (e.target === mask && onBackdrop) onBackdrop();
    });
    if (kind === "sheet") {
      doc.body.appendChild(mask);
      doc.body.appendChild(box);
    } else {
      mask.appendChild(box);
      doc.body.appendChild(mask);
    }
    overlays.push(o);
    // The keyboard stays in the top overlay. A sheet keeps the focus on
    // itself until its content is there (the book's list arrives later).
    var UI = window.UI;
    if (UI && typeof UI.holdFocus === "function") o.release = UI.holdFocus(box, kind === "sheet" ? box : null);
    return o;
  }
  function errLine() {
    var e = el("div", "ederr");
    e.hidden = true;
    e.setAttribute("role", "alert");
    return e;
  }
  function showErr(line, text) {
    line.textContent = text;
    line.hidden = !text;
  }
  function later(fn, ms) {
    setTimeout(fn, ms);
  }

  // A small question with one text input ("取消" answers null).
  function askText(title, value, o) {
    o = o || {};
    return new Promise(function (resolve) {
      var d;
      var done = function (v) { d.close(); resolve(v); };
      d = overlay("dialog", function () { done(null); });
      d.box.appendChild(el("h2", "dlgtitle", title));
      var inp = input("text", { max: o.max || 16, value: value || "", placeholder: o.placeholder || "" });
      d.box.appendChild(inp);
      var row = el("div", "dlgbtns");
      row.appendChild(button("btn", "取消", function () { done(null); }));
      row.appendChild(button("btn primary", "确定", function () { done(inp.value); }));
      d.box.appendChild(row);
      inp.addEventListener("keydown", function (e) { if (e.key === "Enter") done(inp.value); });
      later(function () { inp.focus(); }, 30);
    });
  }

  /* ================================================================
   * Core: requests
   * ================================================================ */
  // network: no reply at all; bare: refused without a text of its own.
  function failure(message, network, bare) {
    var e = new Error(message);
    e.network = !!network;
    e.bare = !!bare;
    return e;
  }

  // One HTTP exchange: {status, json} (json null when the body is not a JSON
  // object); a network failure or a time-out rejects.
  function send(method, path, body, headers, cache) {
    var init = { method: method, headers: headers || {} };
    var bad = Object.keys(init.headers).some(function (k) { return !headerSafe(init.headers[k]); });
    if (bad) return Promise.reject(failure(CODE_CHARS));
    if (cache) init.cache = cache;
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    var ctl = typeof AbortController === "function" ? new AbortController() : null;
    if (ctl) init.signal = ctl.signal;
    var timer = ctl ? setTimeout(function () { ctl.abort(); }, REQ_TIMEOUT) : 0;
    return Promise.resolve()
      .then(function () { return window.fetch(path, init); })
      .then(function (r) {
        return r.text().then(function (t) {
          var j = null;
          try { j = JSON.parse(t); } catch (e) { j = null; }
          return { status: r.status, json: isObj(j) ? j : null };
        });
      })
      .then(function (res) {
        clearTimeout(timer);
        return res;
      }, function () {
        clearTimeout(timer);
        throw failure("网络异常，请重试", true);
      });
  }
  function plainJson(method, path, body, headers, cache) {
    return send(method, path, body, headers, cache).then(function (res) {
      return res.json || { ok: false, error: shared.unreadableText(res.status) };
    });
  }

  function actorNow() {
    if (S.board) return { name: S.sign.actor || BOARD_ACTOR, role: S.sign.actor ? S.sign.role : "" };
    return { name: teacherName(), role: "" };
  }

  // Every request of the editor: class code, actor, no cache; the reply rules
  // for a removed class and an outdated class code. book: a signature-book
  // request, which sends the class code alone.
  function request(method, path, body, repeated, book) {
    var a = actorNow();
    var headers = book ? classHeaders() : {
      "X-Class-Code": str(S.cls && S.cls.code),
      "X-Actor": encodeHeader(a.name),
      "X-Actor-Role": encodeHeader(a.role),
    };
    return plainJson(method, path, body, headers, book ? "" : "no-store").then(function (j) {
      if (j.ok === true) return j;
      var err = str(j.error);
      if (err.indexOf("班级不存在") >= 0) {
        // The address brings a teacher's class back on every reload: no loop.
        if (S.teacher) throw failure(err);
        window.BindFlow.clear();
        window.location.reload();
        throw failure("请重新绑定班级");
      }
      if (err.indexOf("班级码") >= 0) {
        if (repeated) throw failure(err);
        return askCode().then(function (ok) {
          if (!ok) throw failure("已取消（班级码未更新，未保存）");
          return request(method, path, body, true, book);
        });
      }
      throw failure(err || "请求失败", false, !err);
    });
  }

  var codeWait = null;
  // The class-code prompt; requests refused at the same time share it.
  function askCode() {
    if (codeWait) return codeWait;
    codeWait = new Promise(function (resolve) {
      var d;
      var finish = function (ok) {
        d.close();
        codeWait = null;
        resolve(ok);
      };
      d = overlay("dialog", function () { finish(false); });
      d.box.appendChild(el("h2", "dlgtitle", "需要最新班级码"));
      d.box.appendChild(el("p", "dlgtext", classFullName() + "：本机保存的班级码已失效，请输入最新班级码以继续保存："));
      var inp = input("text", { max: 12, numeric: true, placeholder: "最新班级码", cls: "codeinput" });
      var err = errLine();
      var ok = button("btn primary", "验证并继续");
      var row = el("div", "dlgbtns");
      row.appendChild(button("btn", "取消", function () { finish(false); }));
      row.appendChild(ok);
      d.box.appendChild(inp);
      d.box.appendChild(err);
      d.box.appendChild(row);
      var submit = function () {
        var code = inp.value.trim();
        if (!code) { showErr(err, "请输入班级码"); return; }
        if (!headerSafe(code)) { showErr(err, CODE_CHARS); return; }
        ok.disabled = true;
        ok.textContent = "验证中…";
        var c = S.cls;
        // A teacher's class is known by its id only: the code alone names it.
        var body = S.teacher ? { code: code } : { campus: c.campus, cohort: c.cohort, code: code };
        if (!S.teacher && c.num !== undefined && c.num !== null && c.num !== "") body.num = c.num;
        plainJson("POST", "/api/bind/verify", body, {}).then(function (r) {
          ok.disabled = false;
          ok.textContent = "验证并继续";
          var got = obj(r["class"]);
          if (r.ok !== true || (S.teacher && str(got.id) !== str(c.id))) {
            showErr(err, "班级码不正确");
            inp.value = "";
            inp.focus();
            return;
          }
          c.code = code;
          // A teacher's class lives in the portal, never in this device's binding.
          if (!S.teacher) window.BindFlow.save(c);
          finish(true);
        }, function () {
          ok.disabled = false;
          ok.textContent = "验证并继续";
          showErr(err, "网络异常，请重试");
        });
      };
      ok.addEventListener("click", submit);
      inp.addEventListener("keydown", function (e) { if (e.key === "Enter" && !ok.disabled) submit(); });
      later(function () { inp.focus(); }, 30);
    });
    return codeWait;
  }

  function classFullName() {
    var c = obj(S.cls);
    var cn = str(c.campusName);
    return cn ? bidi(cn) + " · " + bidi(str(c.name)) : str(c.name);
  }

  /* ================================================================
   * Core: start, gate, initialise
   * ================================================================ */
  function boot() {
    var theme = storageGet("localStorage", "hwTheme") === "dark" ? "dark" : "light";
    doc.documentElement.setAttribute("data-theme", theme);
    var q = new URLSearchParams(window.location.search);
    S.query = q;
    var id = q.get("class") || "";
    var code = q.get("code") || "";
    if (id && code) {
      S.teacher = true;
      S.cls = { id: id, code: code, name: "", campusName: "" };
      S.board = false;
      S.embed = q.get("embed") === "1";
      if (S.embed) doc.body.classList.add("embed");
      initialise();
      return;
    }
    var b = window.BindFlow.get();
    if (b) {
      S.cls = b;
      S.board = true;
      $("subtitle").textContent = classFullName();
      gate(initialise);
      return;
    }
    window.BindFlow.start(function (nb) {
      S.cls = nb;
      S.board = false;
      gate(initialise);
    }, { cancellable: false });
  }

  function gate(next) {
    var flag = "hwEditOk:" + str(S.cls.id);
    if (storageGet("sessionStorage", flag) === "1") {
      next();
      return;
    }
    var d = overlay("dialog", null);
    d.box.classList.add("gatebox");
    d.box.appendChild(el("h2", "dlgtitle", "进入布置页面"));
    var intro = classFullName() + "：请输入本班布置密码（班主任或课代表持有）" + (S.board ? "" : "，可在管理后台查看");
    d.box.appendChild(el("p", "dlgtext", intro));
    var name = null;
    var stored = teacherName();
    if (S.board) d.box.appendChild(el("p", "dlgnote", "本机为教室大屏：布置作业需要署名，进入后请选择或添加课代表 / 老师。"));
    else if (stored) d.box.appendChild(el("p", "dlgnote", "本次布置将署名：" + bidi(stored)));
    else {
      name = input("text", { max: 12, placeholder: "您的姓名" });
      d.box.appendChild(name);
    }
    var pass = input("password", { max: 12, numeric: true, placeholder: "布置密码" });
    var err = errLine();
    var go = button("btn primary", "进入");
    var row = el("div", "dlgbtns");
    row.appendChild(button("btn", "返回大屏", function () { window.location.href = "./index.html"; }));
    row.appendChild(go);
    d.box.appendChild(pass);
    d.box.appendChild(err);
    d.box.appendChild(row);
    var restore = function () {
      go.disabled = false;
      go.textContent = "进入";
    };
    var submit = function () {
      var typed = name ? name.value.trim() : "";
      if (name && !typed) { showErr(err, "请先填写您的姓名（署名）"); name.focus(); return; }
      if (!pass.value) { showErr(err, "请输入布置密码"); pass.focus(); return; }
      go.disabled = true;
      go.textContent = "验证中…";
      var actor = S.board ? BOARD_ACTOR : typed || stored;
      plainJson("POST", "/api/edit/verify", { "class": S.cls.id, pass: pass.value }, { "X-Actor": encodeHeader(actor) }).then(function (r) {
        if (r.ok !== true) {
          restore();
          showErr(err, str(r.error) || "布置密码不正确");
          pass.value = "";
          pass.focus();
          return;
        }
        if (name && !S.board) storageSet("localStorage", "hwTeacherName", typed);
        storageSet("sessionStorage", flag, "1");
        S.pass = pass.value;
        d.close();
        next();
      }, function () {
        restore();
        showErr(err, "网络异常，请重试");
      });
    };
    go.addEventListener("click", submit);
    pass.addEventListener("keydown", function (e) { if (e.key === "Enter" && !go.disabled) submit(); });
    // At once, not on a timer: a timer could take the focus back from the
    // password field after the user has moved there.
    (name || pass).focus();
  }

  function initialise() {
    var d = S.query.get("d");
    S.shown = d && parseIso(d) ? d : focusDate();
    if (S.query.get("open") === "sched") later(openSchedSheet, 300);
    S.follow = S.shown === focusDate();
    wire();
    $("subtitle").textContent = classFullName() || (S.teacher ? "" : "绑定班级中…");
    if (S.board) {
      var acts = $("headActs");
      var sched = button("btn", "课表与作息", function () {
        window.location.href = "schedule.html?class=" + enc(S.cls.id) + "&code=" + enc(S.cls.code) + "&embed=1";
      });
      acts.insertBefore(sched, acts.firstChild);
    }
    $("dateIn").value = S.shown;
    drawDateHint();
    drawChips();
    drawKinds();
    drawBuilder();
    drawPanel();
    loadDay(false);
    setInterval(tick, 30000);
  }

  function tick() {
    if (!S.follow) {
      followFocus();
      return;
    }
    // While following, ask the server for its day as well: its midnight may
    // come before the device's. A refused class code ends the probe quietly.
    request("GET", "/api/day?class=" + enc(S.cls.id) + "&date=" + enc(today()), undefined, true).then(function (r) {
      if (parseIso(str(r.focus))) {
        S.focus = r.focus;
        S.focusOn = today();
      }
    }, function () { /* keep what is known */ }).then(followFocus);
  }
  function followFocus() {
    var f = focusDate();
    if (S.follow && S.shown !== f) {
      switchDate(f);
      toast("已自动切换到今天 " + dayLabel(f));
    } else {
      drawDateHint();
      drawNotToday();
    }
  }
  // A date the user chose: following today goes on only on today's date.
  function pickDate(date) {
    switchDate(date, date === today() || date === focusDate());
  }

  function wire() {
    $("btnSwitch").addEventListener("click", function () {
      window.BindFlow.switchClass(function () { window.location.reload(); });
    });
    $("btnBoard").addEventListener("click", function () { window.open("./index.html", "_blank"); });
    $("bPrev").addEventListener("click", function () { pickDate(addDays(S.shown, -1)); });
    $("bNext").addEventListener("click", function () { pickDate(addDays(S.shown, 1)); });
    $("bToday").addEventListener("click", function () { switchDate(today(), true); });
    $("bOrder").addEventListener("click", openOrderDialog);
    $("dateIn").addEventListener("change", function () {
      var v = $("dateIn").value;
      if (v && parseIso(v)) pickDate(v);
    });
  }

  /* ================================================================
   * Core: loading a day, switching dates
   * ================================================================ */
  function loadDay(quiet) {
    var seq = ++S.loadSeq;
    var epoch = S.saveEpoch;
    var asked = S.editDate || S.shown;
    return request("GET", "/api/day?class=" + enc(S.cls.id) + "&date=" + enc(asked)).then(function (r) {
      if (seq !== S.loadSeq || epoch !== S.saveEpoch) return;
      S.config = obj(r.config);
      S.subjects = arr(S.config.subjects).map(str).filter(Boolean);
      S.calendar = obj(S.config.calendar);
      if (parseIso(str(r.focus))) {
        S.focus = r.focus;
        S.focusOn = today();
      }
      S.period = isObj(r.period) ? r.period : null;
      var replyDate = parseIso(str(r.date)) ? r.date : asked;
      var target = targetDate(r, asked);
      if (target !== replyDate) {
        S.editDate = target;
        loadDay(quiet);
        return;
      }
      S.editDate = target;
      S.schoolToday = r.schoolToday === true;
      S.day = normDay(r.day);
      S.emptied = {};
      S.unsaved = {};
      S.loadError = "";
      S.ready = true;
      if (isObj(r["class"])) {
        var name = str(r["class"].name);
        var cn = str(r["class"].campusName);
        if (S.teacher) {
          S.cls.name = name;
          S.cls.campusName = cn;
        }
        $("subtitle").textContent = cn ? bidi(cn) + " · " + bidi(name) : name;
      }
      if (S.subjects.indexOf(S.subject) < 0) S.subject = S.subjects[0] || "";
      if (!kindOf(S.subject, S.kind)) S.kind = kindsOf(S.subject)[0].label;
      $("dateIn").value = S.shown;
      drawDateHint();
      drawNotToday();
      if (S.follow && S.focus && S.focusOn === today() && S.focus !== S.shown) {
        switchDate(S.focus);
        return;
      }
      drawPeriodCard();
      drawChips();
      drawKinds();
      drawBuilder();
      drawPanel();
    }).catch(function (e) {
      if (seq !== S.loadSeq || epoch !== S.saveEpoch) return;
      S.ready = false;
      S.loadError = e.message;
      if (!quiet) toast("本日数据加载失败：" + bidi(e.message) + "（暂不能修改）", true);
      drawPanel();
    });
  }

  // follow: true or false when the user chose; left out when the page moves
  // by itself (midnight, the server's focus), which keeps following today.
  function switchDate(date, follow) {
    S.edit = null;
    S.sel = {};
    S.shown = date;
    S.editDate = "";
    S.day = null;
    S.ready = false;
    S.loadError = "";
    S.emptied = {};
    S.unsaved = {};
    S.dateGen++;
    if (typeof follow === "boolean") S.follow = follow;
    $("dateIn").value = date;
    drawDateHint();
    drawNotToday();
    drawChips();
    drawBuilder();
    drawPanel();
    loadDay(true);
  }

  function needReady() {
    if (S.ready) return true;
    toast("本日数据尚未加载完成，请稍候 1 秒再试");
    return false;
  }

  /* ================================================================
   * Core: subject chips, panel, entry list
   * ================================================================ */
  function subjectRec(subject, create) {
    if (!S.day) return null;
    var rec = S.day.subjects[subject];
    if (!rec && create) rec = S.day.subjects[subject] = { updatedAt: "", actor: "", actorRole: "", entries: [] };
    return rec || null;
  }
  function currentEntries() {
    var rec = subjectRec(S.subject, false);
    return rec ? rec.entries : [];
  }

  function drawChips() {
    var box = $("subChips");
    clear(box);
    box.classList.toggle("loading", !S.ready);
    S.subjects.forEach(function (s) {
      var n = S.day ? entriesOf(S.day.subjects[s]).length : 0;
      var b = button("chip subchip" + (s === S.subject ? " on" : ""), s, function () { chooseSubject(s); });
      b.setAttribute("role", "tab");
      b.setAttribute("aria-selected", s === S.subject ? "true" : "false");
      if (n) b.appendChild(el("span", "badge", String(n)));
      box.appendChild(b);
    });
    if (S.day && !S.day.order.length) S.day.order = S.subjects.slice();
  }

  function chooseSubject(s) {
    S.sel = {};
    S.edit = null;
    S.subject = s;
    S.kind = kindsOf(s)[0].label;
    drawChips();
    drawKinds();
    drawBuilder();
    drawPanel();
  }

  function drawPanel() {
    var head = $("panelHead");
    clear(head);
    var list = currentEntries();
    $("panel").classList.toggle("loading", !S.ready);
    head.appendChild(el("h2", "ptitle", S.subject || "—"));
    head.appendChild(el("span", "pcount", list.length ? "共 " + list.length + " 项" : ""));
    head.appendChild(el("span", "grow"));
    head.appendChild(button("btn clearbtn", "清空该科", clearSubject));
    setHint(S.hint);
    drawList();
  }

  function setHint(text) {
    S.hint = text || "";
    var h = $("saveHint");
    if (h) h.textContent = S.hint;
  }

  function drawList() {
    var box = $("entryList");
    // A remark being typed survives the redraw a save answer causes.
    var active = doc.activeElement;
    var keep = active && active.classList && active.classList.contains("remark") && box.contains(active)
      ? { index: active.getAttribute("data-index"), value: active.value, start: active.selectionStart, end: active.selectionEnd } : null;
    clear(box);
    findEdited();
    var list = currentEntries();
    var countEl = doc.querySelector("#panelHead .pcount");
    if (countEl) countEl.textContent = list.length ? "共 " + list.length + " 项" : "";
    if (!S.day) {
      box.appendChild(el("p", "listnote", S.loadError ? "本日数据加载失败：" + bidi(S.loadError) + "（暂不能修改）" : "正在读取…"));
      return;
    }
    if (!list.length) {
      box.appendChild(el("p", "listnote", "本日该科还没有作业，用上方预设快速添加，或添加自定义条目。"));
      return;
    }
    list.forEach(function (e, i) { box.appendChild(entryRow(e, i, list.length)); });
    if (keep) {
      var again = box.querySelector('.remark[data-index="' + keep.index + '"]');
      if (again) {
        again.value = keep.value;
        again.focus();
        try { again.setSelectionRange(keep.start, keep.end); } catch (e) { /* not a text input */ }
      }
    }
  }

  function entryRow(e, i, n) {
    var editing = !!S.edit && S.edit.index === i;
    var row = el("div", "entryrow" + (editing ? " editing" : ""));
    var text = el("div", "etext");
    if (str(e.k)) text.appendChild(el("span", "ekind", str(e.k)));
    if (str(e.t)) text.appendChild(el("span", "ettl", str(e.t)));
    if (str(e.x)) text.appendChild(el("span", "ex", str(e.x)));
    row.appendChild(text);
    var remark = input("text", { max: 300, placeholder: "备注（可选）", value: str(e.r), cls: "remark" });
    remark.setAttribute("data-index", String(i));
    remark.setAttribute("aria-label", "备注");
    remark.addEventListener("change", function () {
      if (!needReady()) { remark.value = str(e.r); return; }
      e.r = remark.value.trim();
      remark.value = e.r;
      saveSubject(S.subject);
    });
    row.appendChild(remark);
    var acts = el("div", "rowacts");
    var pen = button("iconbtn pencil", "", function () { toggleEdit(i); });
    pen.appendChild(icon("pencil"));
    pen.setAttribute("aria-label", "修改这一条");
    pen.title = "修改这一条";
    pen.setAttribute("aria-pressed", editing ? "true" : "false");
    acts.appendChild(pen);
    var up = button("iconbtn" + (i === 0 ? " off" : ""), "↑", function () { moveEntry(i, -1); });
    up.setAttribute("aria-label", "上移");
    var down = button("iconbtn" + (i === n - 1 ? " off" : ""), "↓", function () { moveEntry(i, 1); });
    down.setAttribute("aria-label", "下移");
    var del = button("iconbtn del", "✕", function () { deleteEntry(i); });
    del.setAttribute("aria-label", "删除");
    acts.appendChild(up);
    acts.appendChild(down);
    acts.appendChild(del);
    row.appendChild(acts);
    row.addEventListener("click", function (ev) {
      var t = ev.target;
      if (t.closest && t.closest("input, textarea, button, svg")) return;
      toggleEdit(i);
    });
    return row;
  }

  // After a redraw the edited entry is found again by its source.
  function findEdited() {
    if (!S.edit) return;
    var list = currentEntries();
    if (list[S.edit.index] && sameSource(list[S.edit.index], S.edit.src)) return;
    for (var i = 0; i < list.length; i++) {
      if (sameSource(list[i], S.edit.src)) { S.edit.index = i; return; }
    }
    S.edit = null;
    S.sel = {};
    drawKinds();
    drawBuilder();
  }

  function moveEntry(i, dir) {
    if (!needReady()) return;
    var list = currentEntries();
    var j = i + dir;
    if (j < 0 || j >= list.length) return;
    var t = list[i];
    list[i] = list[j];
    list[j] = t;
    drawList();
    saveSubject(S.subject);
  }

  function deleteEntry(i) {
    if (!needReady()) return;
    var list = currentEntries();
    if (!list[i]) return;
    if (S.edit && S.edit.index === i) {
      S.edit = null;
      S.sel = {};
      drawKinds();
      drawBuilder();
    }
    list.splice(i, 1);
    if (!list.length) S.emptied[S.subject] = true;
    drawChips();
    drawList();
    saveSubject(S.subject);
  }

  function clearSubject() {
    if (!needReady()) return;
    var subject = S.subject;
    if (!currentEntries().length) return;
    var d = overlay("dialog", function () { d.close(); });
    d.box.appendChild(el("h2", "dlgtitle", "清空“" + bidi(subject) + "”的全部作业条目？"));
    d.box.appendChild(el("p", "dlgtext", "仅清除 " + S.shown + " 该科作业，操作不可恢复。"));
    var row = el("div", "dlgbtns");
    row.appendChild(button("btn", "取消", function () { d.close(); }));
    row.appendChild(button("btn danger", "确认清空", function () {
      d.close();
      if (!needReady() || subject !== S.subject) return;
      subjectRec(subject, true).entries = [];
      S.emptied[subject] = true;
      S.edit = null;
      S.sel = {};
      drawChips();
      drawKinds();
      drawBuilder();
      drawPanel();
      saveSubject(subject).then(function (ok) {
        if (ok) toast("已清空" + bidi(subject) + " ✓");
        else toast("保存失败，请重试", true);
      });
    }));
    d.box.appendChild(row);
  }

  /* ================================================================
   * Core: the save queue
   * ================================================================ */
  // A reply's day replaces the page's, except for subjects whose own save is
  // still pending or failed (and the order while an order save runs): their
  // copy in the page is newer than the server's.
  function applyDay(replyDay) {
    var next = isObj(replyDay) ? normDay(replyDay) : S.day;
    var old = S.day;
    Object.keys(S.pending).concat(Object.keys(S.unsaved)).forEach(function (s) {
      if (!(S.pending[s] > 0 || S.unsaved[s])) return;
      if (old.subjects[s]) next.subjects[s] = old.subjects[s];
      else delete next.subjects[s];
    });
    if (S.orderSaving) next.order = old.order;
    S.day = next;
  }

  // Saves one subject as it is now; resolves true on success.
  function saveSubject(subject) {
    var rec = subjectRec(subject, true);
    var date = S.editDate;
    var shown = S.shown;
    var gen = S.dateGen;
    var entries = copy(rec.entries);
    var emptied = !!S.emptied[subject];
    if (!entries.length && !emptied) {
      setHint("无改动需要保存");
      return Promise.resolve(true);
    }
    S.saveEpoch++;
    setHint("保存中…");
    S.pending[subject] = (S.pending[subject] || 0) + 1;
    var signed = ensureSign(subject);
    var job = S.queue.then(function () { return signed; }).then(function (ok) {
      if (!ok) return { unsigned: true };
      var call = entries.length
        ? request("PUT", "/api/subject", { "class": S.cls.id, date: date, subject: subject, entries: entries })
        : request("DELETE", "/api/subject?confirm=1&class=" + enc(S.cls.id) + "&date=" + enc(date) + "&subject=" + enc(subject));
      return call.then(function (r) { return { reply: r }; }, function (e) { return { error: e }; });
    });
    S.queue = job.then(function () {}, function () {});
    return job.then(function (res) {
      S.pending[subject] -= 1;
      var here = gen === S.dateGen;
      if (res.unsigned || res.error) {
        if (here) S.unsaved[subject] = true;
        if (res.unsigned) setHint("未署名，未保存");
        else {
          setHint("保存失败（条目保留在本机，请重试）");
          toast("保存失败：" + bidi(res.error.message), true);
        }
        return false;
      }
      // An answer for a date the user has left belongs to that date only.
      if (here) {
        if (!S.pending[subject]) {
          delete S.unsaved[subject];
          delete S.emptied[subject];
        }
        applyDay(res.reply.day);
        if (!entries.length && !S.pending[subject]) delete S.day.subjects[subject];
        setHint("已自动保存到 " + dayLabel(shown) + " " + hms(new Date()));
        drawChips();
        drawList();
        drawDateHint();
      }
      return true;
    }, function (e) {
      S.pending[subject] -= 1;
      setHint("保存失败（条目保留在本机，请重试）");
      toast("保存失败：" + bidi(e.message), true);
      return false;
    });
  }

  /* ================================================================
   * Entry builder
   * ================================================================ */
  function currentKind() {
    return kindOf(S.subject, S.kind) || kindsOf(S.subject)[0];
  }

  function drawKinds() {
    var box = $("kinds");
    clear(box);
    if (!S.subject) return;
    kindsOf(S.subject).forEach(function (k) {
      box.appendChild(button("chip sm kindchip" + (k.label === S.kind ? " on" : ""), k.label, function () { chooseKind(k.label); }));
    });
  }

  function chooseKind(label) {
    S.kind = label;
    S.sel = {};
    drawKinds();
    drawBuilder();
    if (S.edit) {
      drawList();
      scrollToBuilder();
    }
  }

  function scrollToBuilder() {
    var b = $("builder");
    if (b && b.scrollIntoView) b.scrollIntoView({ behavior: "smooth", block: "center" });
  }

  function drawBuilder() {
    var box = $("builder");
    clear(box);
    if (!S.subject) return;
    var kind = currentKind();
    if (S.edit) box.appendChild(editBar());
    if (kind.shape === "free") {
      box.appendChild(freeForm());
      return;
    }
    var fields = el("div", "fields");
    kind.fields.forEach(function (f) {
      fields.appendChild(f.type === "num" ? numCard(f) : textCard(f));
    });
    if (kind.fields.length) box.appendChild(fields);
    var add = button("btn primary addbtn", "", function () { addEntries(add); });
    box.appendChild(add);
    box.appendChild(el("p", "bhint", "改内容：点条目文字右侧的铅笔按钮；备注、排序、删除都在条目行上。本页所有修改自动保存。"));
    updateAdd(add);
  }

  function updateAdd(btn) {
    btn = btn || $("builder").querySelector(".addbtn");
    if (!btn) return;
    var n = genTexts(currentKind(), S.sel).length;
    btn.textContent = S.edit ? "保存修改" : n ? "添加 " + n + " 条到列表" : "请在上方选择";
    btn.classList.toggle("idle", !n);
    btn.setAttribute("aria-disabled", n ? "false" : "true");
  }

  function editBar() {
    var bar = el("div", "editbar");
    bar.appendChild(el("span", "edittag", "正在修改"));
    var list = currentEntries();
    bar.appendChild(el("span", "editsum", entrySummary(list[S.edit.index]) || "该条目"));
    bar.appendChild(button("btn sm", "取消", cancelEdit));
    bar.appendChild(el("p", "editnote", "布置时刻不变；保存后后台日志记为「修改作业」。"));
    return bar;
  }

  function chipLabel(f, v) {
    if (v === "all") return "全部";
    if (v === "全文") return "全文";
    return f.prefix + v;
  }

  function numCard(f) {
    var card = el("div", "fcard");
    card.appendChild(el("div", "flabel", f.label));
    var chips = el("div", "fchips");
    var values = arr(S.sel[f.id]);
    var shown = [];
    var addChip = function (v) {
      shown.push(v);
      var on = hasValue(values, v);
      var b = button("chip sm" + (on ? " on" : ""), chipLabel(f, v), function () {
        S.sel[f.id] = tapValue(f, S.sel[f.id], v);
        redrawFields();
      });
      b.setAttribute("aria-pressed", on ? "true" : "false");
      chips.appendChild(b);
    };
    if (f.full) addChip("全文");
    if (f.all) addChip("all");
    if (!f.compact) for (var i = 1; i <= f.n; i++) addChip(String(i));
    values.forEach(function (v) {
      v = str(v);
      if (!hasValue(shown, v)) addChip(v);
    });
    if (chips.firstChild) card.appendChild(chips);
    var row = el("div", "ftype");
    var inp = input("text", { max: 60, placeholder: f.compact ? "输入页码" : "＋其他编号" });
    inp.setAttribute("aria-label", f.label);
    var take = function () {
      S.sel[f.id] = addTyped(f, S.sel[f.id], inp.value);
      inp.value = "";
      redrawFields(f.id);
    };
    inp.addEventListener("keydown", function (e) { if (e.key === "Enter") take(); });
    row.appendChild(inp);
    row.appendChild(button("btn sm", "添加", take));
    card.setAttribute("data-field", f.id);
    card.appendChild(row);
    return card;
  }

  function textCard(f) {
    var card = el("div", "fcard");
    card.appendChild(el("div", "flabel", f.label));
    var v = S.sel[f.id] === undefined ? f.def : str(S.sel[f.id]);
    S.sel[f.id] = v;
    var inp = input("text", { max: f.max, value: v });
    inp.setAttribute("aria-label", f.label);
    inp.addEventListener("input", function () {
      S.sel[f.id] = inp.value;
      updateAdd();
    });
    card.appendChild(inp);
    return card;
  }

  // Redraws the fields, keeping the page where it is and the typing focus.
  function redrawFields(focusField) {
    drawBuilder();
    if (focusField) {
      var inp = $("builder").querySelector('[data-field="' + focusField + '"] .ftype input');
      if (inp) inp.focus();
    }
  }

  function addEntries() {
    var kind = currentKind();
    var texts = genTexts(kind, S.sel);
    if (!texts.length || !needReady()) return;
    var subject = S.subject;
    var list = subjectRec(subject, true).entries;
    var snap = copy(S.sel);
    var made = texts.map(function (x) { return { k: kind.label, t: "", x: x, r: "", s: copy(snap) }; });
    var n = made.length;
    if (S.edit) {
      var old = list[S.edit.index] || {};
      made[0].r = str(old.r);
      made[0].src = S.edit.src;
      for (var i = 1; i < n; i++) made[i].src = null;
      list.splice.apply(list, [S.edit.index, 1].concat(made));
      S.edit = null;
      S.sel = {};
      drawKinds();
      drawBuilder();
      drawChips();
      drawList();
      saveSubject(subject).then(function (ok) {
        if (ok) toast(n > 1 ? "已改为 " + n + " 条 ✓" : "已保存修改 ✓");
        else toast("保存失败：修改已保留在本地，请重试", true);
      });
      return;
    }
    Array.prototype.push.apply(list, made);
    S.sel = {};
    drawBuilder();
    drawChips();
    drawList();
    saveSubject(subject).then(function (ok) {
      if (ok) toast("已保存 " + n + " 条 ✓");
      else toast("保存失败：条目已保留在本地，请重试", true);
    });
  }

  function freeForm() {
    var card = el("div", "fcard freeform");
    card.appendChild(el("div", "flabel", "自定义作业"));
    var old = S.edit ? currentEntries()[S.edit.index] || {} : {};
    var title = input("text", { max: 120, placeholder: "标题（可留空）", value: S.edit ? str(old.t) : "" });
    title.setAttribute("aria-label", "标题");
    var body = input("textarea", { max: 2000, placeholder: "内容（必填）", value: S.edit ? str(old.x) : "" });
    body.setAttribute("aria-label", "内容");
    body.rows = 3;
    card.appendChild(title);
    card.appendChild(body);
    card.appendChild(button("btn primary addbtn", S.edit ? "保存修改" : "添加该条作业", function () {
      if (!needReady()) return;
      var t = title.value.trim();
      var x = body.value.trim();
      if (!t && !x) { toast("请填写内容", true); return; }
      var subject = S.subject;
      var list = subjectRec(subject, true).entries;
      if (S.edit) {
        var prev = list[S.edit.index] || {};
        list[S.edit.index] = { k: "", t: t, x: x, r: str(prev.r), s: null, src: S.edit.src };
        S.edit = null;
        S.sel = {};
        drawKinds();
        drawBuilder();
        drawChips();
        drawList();
        saveSubject(subject).then(function (ok) {
          if (ok) toast("已保存修改 ✓");
          else toast("保存失败：修改已保留在本地，请重试", true);
        });
        return;
      }
      list.push({ k: "", t: t, x: x, r: "", s: null });
      title.value = "";
      body.value = "";
      drawChips();
      drawList();
      saveSubject(subject).then(function (ok) {
        if (ok) toast("已保存 ✓");
        else toast("保存失败：条目已保留在本地，请重试", true);
      });
    }));
    return card;
  }

  function toggleEdit(i) {
    if (S.edit && S.edit.index === i) cancelEdit();
    else startEdit(i);
  }

  function startEdit(i) {
    var e = currentEntries()[i];
    if (!e) return;
    S.edit = { index: i, src: sourceOf(e) };
    var k = str(e.k);
    if (k && kindOf(S.subject, k) && kindOf(S.subject, k).shape !== "free") {
      S.kind = k;
      S.sel = isObj(e.s) ? copy(e.s) : {};
    } else {
      // Free entries (and kinds this subject no longer has) open the free form.
      S.kind = freeKindOf(S.subject).label;
      S.sel = {};
    }
    drawKinds();
    drawBuilder();
    drawList();
    scrollToBuilder();
    toast("正在修改：" + (bidi(entrySummary(e)) || "该条目") + "　改完点「保存修改」");
  }

  function cancelEdit() {
    S.edit = null;
    S.sel = {};
    drawKinds();
    drawBuilder();
    drawList();
    toast("已取消修改");
  }

  /* ================================================================
   * Signature book
   * ================================================================ */
  function signKey() {
    return "hwBoardSign:" + str(S.cls.id);
  }
  function remembered() {
    try {
      var r = JSON.parse(storageGet("localStorage", signKey()) || "null");
      return isObj(r) && str(r.actor) ? { role: str(r.role), actor: str(r.actor) } : null;
    } catch (e) {
      return null;
    }
  }

  // Resolves true when a signature stands for this save, false when cancelled.
  function ensureSign(subject) {
    if (!S.board) return teacherSign();
    if (signFresh(S.sign, subject, S.editDate, Date.now())) return Promise.resolve(true);
    if (S.signWait) return S.signWait;
    S.signWait = new Promise(function (resolve) {
      openSignSheet(subject, function (ok) {
        S.signWait = null;
        resolve(ok);
      });
    });
    return S.signWait;
  }

  // Outside the board every save is signed with the stored teacher name; a
  // page opened without one asks for it once rather than save unsigned.
  function teacherSign() {
    if (teacherName()) return Promise.resolve(true);
    if (S.signWait) return S.signWait;
    S.signWait = askText("署名", "", { max: 12, placeholder: "您的姓名" }).then(function (v) {
      S.signWait = null;
      var n = str(v).trim();
      if (!n) return false;
      S.signer = n;
      storageSet("localStorage", "hwTeacherName", n);
      return true;
    });
    return S.signWait;
  }

  function classHeaders() {
    return { "X-Class-Code": str(S.cls && S.cls.code) };
  }
  // The book follows the editor's reply rules: with an outdated class code a
  // board could otherwise never sign, and so never save.
  function bookRequest(method, path, body) {
    return request(method, path, body, false, true);
  }

  function openSignSheet(subject, done) {
    var sh = overlay("sheet", null);
    var box = sh.box;
    box.classList.add("signsheet");
    box.appendChild(el("div", "grab"));
    box.appendChild(el("h2", "dlgtitle", "署名（选用或添加课代表 / 老师）"));
    box.appendChild(el("p", "dlgtext", "本次布置需要署名：请选择或添加课代表 / 老师"));
    var listBox = el("div", "signlist");
    listBox.appendChild(el("p", "listnote", "正在读取…"));
    box.appendChild(listBox);
    var form = el("div", "signform");
    form.hidden = true;
    box.appendChild(form);
    var err = errLine();
    var row = el("div", "dlgbtns");
    var toggle = button("btn", "＋ 添加到名单");
    row.appendChild(button("btn", "取消", function () { finish("", ""); }));
    row.appendChild(toggle);
    box.appendChild(row);
    box.appendChild(err);
    var finished = false;

    function finish(role, actor) {
      if (finished) return;
      finished = true;
      S.sign = { role: role, actor: actor, subject: subject, date: S.editDate, at: Date.now() };
      if (role && actor) storageSet("localStorage", signKey(), JSON.stringify({ role: role, actor: actor }));
      sh.close();
      done(!!actor);
    }

    var mem = remembered();
    // A book that could not be read is not an empty one: say so and offer another try.
    var loadBook = function () {
      bookRequest("GET", "/api/reps?class=" + enc(S.cls.id)).then(function (r) {
        return arr(r.reps).filter(isObj);
      }).then(showBook, function (e) {
        if (finished) return;
        var again = listBox.contains(doc.activeElement) || doc.activeElement === box;
        clear(listBox);
        var failed = el("div", "signfail");
        failed.appendChild(el("p", "listnote", "没能读取本班的课代表名单：" + (str(e && e.message) || "请求失败")));
        var retry = button("btn", "重试", function () {
          retry.disabled = true;
          retry.textContent = "读取中…";
          loadBook();
        });
        failed.appendChild(retry);
        listBox.appendChild(failed);
        if (again) retry.focus();
      });
    };
    loadBook();
    function showBook(reps) {
      if (finished) return;
      var again = listBox.contains(doc.activeElement) || doc.activeElement === box;
      clear(listBox);
      if (!reps.length) {
        listBox.appendChild(el("p", "listnote", "本班还没有课代表名单。点「＋ 添加到名单」，选身份、填姓名即可（需要布置密码）。"));
        if (again) toggle.focus();
        return;
      }
      var isMem = function (p) { return !!mem && str(p.name) === mem.actor && str(p.role) === mem.role; };
      var first = reps.filter(isMem).slice(0, 1);
      reps = first.concat(reps.filter(function (p) { return p !== first[0]; }));
      reps.forEach(function (p) {
        var cur = !!S.sign.actor && str(p.name) === S.sign.actor && str(p.role) === S.sign.role;
        var b = button("signbtn" + (isMem(p) ? " recent" : ""), "", function () {
          b.disabled = true;
          plainJson("POST", "/api/reps/use", { "class": S.cls.id, id: p.id }, classHeaders())
            .then(function () {}, function () {})
            .then(function () { finish(str(p.role), str(p.name)); });
        });
        b.appendChild(el("span", "signrole", str(p.role)));
        b.appendChild(el("span", "signname", str(p.name)));
        if (cur) b.appendChild(el("span", "signtag", "当前"));
        else if (isMem(p)) b.appendChild(el("span", "signtag", "上次"));
        listBox.appendChild(b);
      });
      if (again) listBox.querySelector("button").focus();
    }

    toggle.addEventListener("click", function () {
      form.hidden = !form.hidden;
      toggle.textContent = form.hidden ? "＋ 添加到名单" : "收起";
      if (!form.hidden) {
        if (!form.firstChild) buildSignForm(form, err, mem, finish);
        later(function () { var n = form.querySelector(".signname-in"); if (n) n.focus(); }, 30);
      }
    });
  }

  function buildSignForm(form, err, mem, finish) {
    var subs = S.subjects.length ? S.subjects : ["语文", "数学", "英语"];
    var init = parseRole(mem ? mem.role : "", subs);
    var st = { role: init.role, subject: init.subject || subs[0], custom: init.custom };
    var roleRow = el("div", "fchips");
    var subjRow = el("div", "fchips");
    var subjWrap = el("div", "signfield");
    var customWrap = el("div", "signfield");
    var custom = input("text", { max: 8, placeholder: "职务名称", value: st.custom });
    custom.setAttribute("aria-label", "职务名称");
    var name = input("text", { max: 12, placeholder: "姓名", value: mem ? mem.actor : "", cls: "signname-in" });
    name.setAttribute("aria-label", "姓名");
    var save = button("btn primary", "保存并署名");

    function draw() {
      clear(roleRow);
      ROLES.forEach(function (r) {
        roleRow.appendChild(button("chip sm" + (r === st.role ? " on" : ""), r, function () { st.role = r; draw(); }));
      });
      clear(subjRow);
      subs.forEach(function (s) {
        subjRow.appendChild(button("chip sm" + (s === st.subject ? " on" : ""), s, function () { st.subject = s; draw(); }));
      });
      subjWrap.hidden = !(st.role === "课代表" || st.role === "老师");
      customWrap.hidden = st.role !== "自定义";
    }
    var field = function (label, content) {
      var f = el("div", "signfield");
      f.appendChild(el("div", "flabel", label));
      f.appendChild(content);
      return f;
    };
    form.appendChild(field("身份", roleRow));
    subjWrap.appendChild(el("div", "flabel", "科目"));
    subjWrap.appendChild(subjRow);
    form.appendChild(subjWrap);
    customWrap.appendChild(custom);
    form.appendChild(customWrap);
    form.appendChild(field("姓名", name));
    form.appendChild(save);
    draw();
    name.addEventListener("keydown", function (e) {
      if (e.key === "Enter" && !e.isComposing && !save.disabled) { e.preventDefault(); save.click(); }
    });

    var restore = function () {
      save.disabled = false;
      save.textContent = "保存并署名";
    };
    save.addEventListener("click", function () {
      var who = name.value.trim();
      var roleText = composeRole(st.role, st.subject, custom.value);
      if (!roleText) { showErr(err, "请填写职务名称"); custom.focus(); return; }
      if (!who) { showErr(err, "请填写姓名"); name.focus(); return; }
      var bad = nameProblem(who);
      if (bad) { showErr(err, bad); name.focus(); return; }
      showErr(err, "");
      save.disabled = true;
      save.textContent = "保存中…";
      askPass("添加到名单").then(function (pass) {
        if (!pass) { restore(); return; }
        var body = {
          "class": S.cls.id, role: st.role,
          subject: st.role === "课代表" || st.role === "老师" ? st.subject : "",
          custom: st.role === "自定义" ? custom.value.trim() : "",
          name: who, pass: pass,
        };
        bookRequest("POST", "/api/reps", body).then(function () {
          finish(roleText, who);
        }, function (e) {
          showErr(err, e.network ? "网络异常，请重试" : e.bare ? "保存失败" : e.message);
          restore();
        });
      });
    });
  }

  // The edit password: from page memory, else asked for ("" when cancelled).
  function askPass(title) {
    if (S.pass) return Promise.resolve(S.pass);
    return new Promise(function (resolve) {
      var d;
      var done = function (v) { d.close(); resolve(v); };
      d = overlay("dialog", null);
      d.box.appendChild(el("h2", "dlgtitle", title || "需要布置密码"));
      d.box.appendChild(el("p", "dlgtext", "请输入本班布置密码（班主任或课代表持有）。"));
      var inp = input("password", { max: 12, placeholder: "布置密码" });
      var err = errLine();
      var ok = button("btn primary", "验证");
      var row = el("div", "dlgbtns");
      row.appendChild(button("btn", "取消", function () { done(""); }));
      row.appendChild(ok);
      d.box.appendChild(inp);
      d.box.appendChild(err);
      d.box.appendChild(row);
      var submit = function () {
        if (!inp.value) { showErr(err, "请输入布置密码"); return; }
        ok.disabled = true;
        ok.textContent = "验证中…";
        var typed = inp.value;
        plainJson("POST", "/api/edit/verify", { "class": S.cls.id, pass: typed }, {}).then(function (r) {
          ok.disabled = false;
          ok.textContent = "验证";
          if (r.ok !== true) {
            showErr(err, str(r.error) || "布置密码不正确");
            inp.value = "";
            inp.focus();
            return;
          }
          S.pass = typed;
          done(typed);
        }, function () {
          ok.disabled = false;
          ok.textContent = "验证";
          showErr(err, "网络异常，请重试");
        });
      };
      ok.addEventListener("click", submit);
      inp.addEventListener("keydown", function (e) { if (e.key === "Enter" && !ok.disabled) submit(); });
      later(function () { inp.focus(); }, 30);
    });
  }

  /* ================================================================
   * Schedule sheet (open=sched)
   * ================================================================ */
  var TABS = [
    { id: "grid", label: "课表", save: "保存课表", pass: "保存课表" },
    { id: "times", label: "上下课时间", save: "保存作息", pass: "保存上下课时间" },
    { id: "remind", label: "提醒", save: "保存提醒", pass: "保存提醒设置" },
    { id: "swaps", label: "临时换课", save: "保存换课", pass: "保存提醒设置" },
    { id: "display", label: "显示", save: "保存显示设置", pass: "保存提醒设置" },
  ];
  var KIND_OPTS = [["class", "正课"], ["break", "课间"], ["lunch", "午休"], ["service", "课后服务"]];
  var REMIND_ROWS = [
    ["enabled", "上下课提醒", "关闭后本班大屏不再弹任何上下课提醒"],
    ["prepare", "预备铃", "上课前提醒一次，分钟数见下"],
    ["start", "上课提醒", "每节课开始"],
    ["end", "下课提醒", "每节课结束，并显示下一节"],
    ["sound", "提示音", "浏览器合成提示音，不需要音频文件"],
    ["voice", "语音播报", "念出「上课，第6节，语文」"],
  ];
  var WEEK_LABELS = ["周一", "周二", "周三", "周四", "周五", "周六", "周日"];

  // Kept while the page lives; the rest is reset at every opening.
  var SC = { open: null, week: "A", swapDate: "", report: null, periodsFlag: false };

  function openSchedSheet() {
    if (SC.open) return;
    if (!SC.swapDate) SC.swapDate = today();
    var sh = overlay("sheet", null);
    var st = {
      sheet: sh, tab: "grid", copy: null, gridA: null, gridB: null, periods: [],
      reminders: null, swaps: null, display: null, busy: false,
    };
    SC.open = st;
    var box = sh.box;
    box.classList.add("schedsheet");
    box.appendChild(el("div", "grab"));
    box.appendChild(el("h2", "dlgtitle", "课表与作息"));
    box.appendChild(el("p", "dlgtext", "这里是本班的设置：课表、上下课时间、上下课提醒。只影响本班，保存时需要布置密码。"));
    var tabs = el("div", "schtabs");
    tabs.setAttribute("role", "tablist");
    box.appendChild(tabs);
    st.body = el("div", "schbody");
    box.appendChild(st.body);
    st.err = errLine();
    box.appendChild(st.err);
    var row = el("div", "dlgbtns");
    row.appendChild(button("btn", "关闭", function () { sh.close(); SC.open = null; }));
    st.saveBtn = button("btn primary", "", function () { saveTab(st); });
    row.appendChild(st.saveBtn);
    box.appendChild(row);
    st.tabsEl = tabs;
    drawTabs(st);
    drawTab(st);

    var get = function (path) {
      return plainJson("GET", path + "?class=" + enc(S.cls.id), undefined, classHeaders(), "no-store").catch(function () { return {}; });
    };
    Promise.all([get("/api/schedule"), get("/api/periods")]).then(function (rs) {
      if (SC.open !== st) return;
      var sc = rs[0];
      var pr = rs[1];
      st.copy = {
        periods: Array.isArray(sc.periods) ? sc.periods : Array.isArray(pr.periods) ? pr.periods : [],
        grid: obj(sc.grid), gridB: obj(sc.gridB), overrides: obj(sc.overrides), board: obj(sc.board),
        prefill: arr(pr.prefill), remind: isObj(pr.remind) ? pr.remind : null,
      };
      st.gridA = copy(st.copy.grid);
      st.gridB = copy(st.copy.gridB);
      st.periods = copy(st.copy.periods).filter(isObj);
      st.reminders = null;
      st.swaps = null;
      st.display = null;
      drawTab(st);
    });
  }

  function drawTabs(st) {
    clear(st.tabsEl);
    TABS.forEach(function (t) {
      var b = button("segbtn" + (t.id === st.tab ? " on" : ""), t.label, function () {
        st.tab = t.id;
        showErr(st.err, "");
        drawTabs(st);
        drawTab(st);
      });
      b.setAttribute("role", "tab");
      b.setAttribute("aria-selected", t.id === st.tab ? "true" : "false");
      st.tabsEl.appendChild(b);
    });
  }

  function tabOf(st) {
    for (var i = 0; i < TABS.length; i++) if (TABS[i].id === st.tab) return TABS[i];
    return TABS[0];
  }

  function drawTab(st) {
    if (!st.busy) st.saveBtn.textContent = tabOf(st).save;
    clear(st.body);
    var draw = { grid: gridTab, times: timesTab, remind: remindTab, swaps: swapsTab, display: displayTab }[st.tab];
    draw(st, st.body);
  }

  function loadingNote(box) {
    box.appendChild(el("p", "listnote", "正在读取…"));
  }
  function sectionTitle(box, title, note) {
    var h = el("div", "schsec");
    h.appendChild(el("div", "schsec-t", title));
    if (note) h.appendChild(el("div", "schsec-n", note));
    box.appendChild(h);
  }
  function periodsOfCopy(st) {
    var ps = st.copy && st.copy.periods.length ? st.copy.periods : st.periods;
    return arr(ps).filter(isObj);
  }
  function selectedGrid(st) {
    if (SC.week === "B") {
      st.gridB = st.gridB || {};
      return st.gridB;
    }
    st.gridA = st.gridA || {};
    return st.gridA;
  }

  function gridTab(st, box) {
    var seg = el("div", "seg weekseg");
    [["A", "单周"], ["B", "双周"]].forEach(function (w) {
      seg.appendChild(button("segbtn" + (SC.week === w[0] ? " on" : ""), w[1], function () {
        SC.week = w[0];
        drawTab(st);
      }));
    });
    box.appendChild(seg);
    if (SC.week === "B") box.appendChild(el("p", "schhint", "正在编辑双周课表。开启「显示 → 单双周轮换」后，双周会用它。"));

    var fileRow = el("div", "filerow");
    var file = el("input");
    file.type = "file";
    file.accept = ".xlsx,.xlsm,.csv,.tsv,.txt";
    file.hidden = true;
    var up = button("btn", "上传表格文件", function () { file.click(); });
    fileRow.appendChild(up);
    fileRow.appendChild(el("span", "schhint", "支持 Excel（.xlsx）与 CSV / TSV；也可以直接粘贴"));
    fileRow.appendChild(file);
    box.appendChild(fileRow);
    file.addEventListener("change", function () {
      var f = file.files && file.files[0];
      if (!f) return;
      if (f.size > MAX_FILE) {
        showErr(st.err, "文件过大（限 4MB）");
        file.value = "";
        return;
      }
      var reader = new FileReader();
      reader.onerror = function () { showErr(st.err, "读取文件失败"); file.value = ""; };
      reader.onload = function () {
        up.disabled = true;
        up.textContent = "识别中…";
        recognise(st, { "class": S.cls.id, file: reader.result, name: f.name }).then(function (r) {
          up.disabled = false;
          up.textContent = "上传表格文件";
          file.value = "";
          if (!r) { showErr(st.err, "网络异常，请重试"); return; }
          if (r.ok !== true) { showErr(st.err, str(r.error) || "没有识别出课表"); return; }
          var rep = takeRecognition(st, r);
          var unmatched = arr(rep.unmatchedRows).length;
          toast("《" + bidi(f.name) + "》识别到 " + (Number(rep.cells) || 0) + " 格" + (unmatched ? "，" + unmatched + " 行没对上节次" : ""));
          drawTab(st);
        });
      };
      reader.readAsDataURL(f);
    });

    var paste = input("textarea", { placeholder: "也可以把课表粘贴到这里（含周一到周五的表头）", cls: "pastearea" });
    paste.rows = 3;
    paste.setAttribute("aria-label", "粘贴课表");
    box.appendChild(paste);
    var parseBtn = button("btn", "解析粘贴内容", function () {
      var text = paste.value;
      if (!text.trim()) { showErr(st.err, "请先粘贴课表内容"); return; }
      parseBtn.disabled = true;
      parseBtn.textContent = "识别中…";
      recognise(st, { "class": S.cls.id, text: text }).then(function (r) {
        parseBtn.disabled = false;
        parseBtn.textContent = "解析粘贴内容";
        if (!r) {
          var g = parsePastedGrid(text, periodsOfCopy(st));
          if (!g) { showErr(st.err, "没有识别出课表：请确认粘贴内容里有「周一…周五」的表头与「第1节」这样的节次"); return; }
          if (SC.week === "B") st.gridB = g;
          else st.gridA = g;
          SC.report = null;
          showErr(st.err, "");
          drawTab(st);
          return;
        }
        if (r.ok !== true) { showErr(st.err, str(r.error) || "没有识别出课表"); return; }
        var rep = takeRecognition(st, r);
        var np = arr(rep.detectedPeriods).length;
        toast("识别到 " + (Number(rep.cells) || 0) + " 格" + (np ? "、" + np + " 个节次" : "") + "，请核对后保存");
        drawTab(st);
      });
    });
    box.appendChild(parseBtn);

    if (SC.report) {
      var rp = SC.report;
      var rows = arr(rp.unmatchedRows).map(function (x) { return bidi(Array.isArray(x) ? x.map(str).join(" ") : str(x)); });
      box.appendChild(el("p", "schreport", "识别到 " + (Number(rp.cells) || 0) + " 格 · " + (Number(rp.days) || 0) + " 天" +
        (rows.length ? "；以下内容没对上节次，已忽略：" + rows.join("、") : "") + "。核对无误后点「保存课表」。"));
    }

    if (!st.copy) { loadingNote(box); return; }
    box.appendChild(previewTable(st));
  }

  // Recognition by the server: the reply, or null when there is none.
  function recognise(st, body) {
    return plainJson("POST", "/api/schedule/parse", body, classHeaders()).catch(function () { return null; });
  }

  function takeRecognition(st, r) {
    var g = isObj(r.grid) ? r.grid : {};
    if (SC.week === "B") st.gridB = copy(g);
    else st.gridA = copy(g);
    var rep = obj(r.report);
    SC.report = rep;
    var found = arr(rep.detectedPeriods).filter(isObj);
    if (found.length && !periodsOfCopy(st).length) {
      st.periods = found.map(function (p) {
        return { name: str(p.name), start: str(p.start), end: str(p.end), kind: str(p.kind) || "class" };
      });
      SC.periodsFlag = true;
    }
    showErr(st.err, "");
    return rep;
  }

  function previewTable(st) {
    var wrap = el("div", "gridwrap");
    var t = el("table", "schgrid");
    var hr = el("tr");
    hr.appendChild(el("th", "", "节次"));
    WEEK_LABELS.forEach(function (w) { hr.appendChild(el("th", "", w)); });
    var thead = el("thead");
    thead.appendChild(hr);
    t.appendChild(thead);
    var tb = el("tbody");
    var grid = selectedGrid(st);
    periodsOfCopy(st).forEach(function (p) {
      var tr = el("tr");
      var th = el("th", "pname");
      th.appendChild(el("div", "", str(p.name)));
      th.appendChild(el("div", "ptime", str(p.start) + "–" + str(p.end)));
      tr.appendChild(th);
      for (var wd = 1; wd <= 7; wd++) {
        var cell = obj(grid[String(wd)])[str(p.name)];
        var td = el("td", isObj(cell) ? "has" : "");
        var b = button("cellbtn", "", cellEditor.bind(null, st, wd, str(p.name)));
        b.appendChild(el("span", "cs", isObj(cell) && str(cell.s) ? str(cell.s) : "—"));
        if (isObj(cell) && str(cell.t)) b.appendChild(el("span", "ct", str(cell.t)));
        td.appendChild(b);
        tr.appendChild(td);
      }
      tb.appendChild(tr);
    });
    t.appendChild(tb);
    wrap.appendChild(t);
    return wrap;
  }

  function cellEditor(st, wd, period) {
    var grid = selectedGrid(st);
    var cur = obj(obj(grid[String(wd)])[period]);
    var sh = overlay("sheet", function () { sh.close(); });
    sh.box.classList.add("cellsheet");
    sh.box.appendChild(el("h2", "dlgtitle", WEEK_LABELS[wd - 1] + " · " + bidi(period)));
    var subj = input("text", { max: 16, placeholder: "科目", value: str(cur.s) });
    subj.setAttribute("aria-label", "科目");
    sh.box.appendChild(subj);
    var chips = el("div", "fchips");
    S.subjects.forEach(function (s) {
      chips.appendChild(button("chip sm", s, function () { subj.value = s; }));
    });
    sh.box.appendChild(chips);
    var teacher = input("text", { max: 16, placeholder: "教师（可留空）", value: str(cur.t) });
    teacher.setAttribute("aria-label", "教师");
    sh.box.appendChild(teacher);
    var key = String(wd);
    var drop = function () {
      var g = selectedGrid(st);
      if (g[key]) {
        delete g[key][period];
        if (!Object.keys(g[key]).length) delete g[key];
      }
    };
    var row = el("div", "dlgbtns");
    row.appendChild(button("btn", "清空此格", function () {
      drop();
      sh.close();
      drawTab(st);
    }));
    row.appendChild(button("btn primary", "确定", function () {
      var s = subj.value.trim();
      var t = teacher.value.trim();
      if (!s && !t) drop();
      else {
        var g = selectedGrid(st);
        (g[key] = g[key] || {})[period] = { s: s, t: t };
      }
      sh.close();
      drawTab(st);
    }));
    sh.box.appendChild(row);
    later(function () { subj.focus(); }, 30);
  }

  function timesTab(st, box) {
    if (!st.periods.length) {
      box.appendChild(el("p", "schhint", "本班还没有设置上下课时间。可以点下面的「填入常见作息」，再按本班实际改动。"));
      box.appendChild(button("btn", "填入常见作息（可改）", function () {
        st.periods = (st.copy ? st.copy.prefill : []).filter(isObj).map(function (p) {
          var q = copy(p);
          if (!str(q.kind)) q.kind = "class";
          return q;
        });
        drawTab(st);
      }));
    }
    var list = el("div", "timelist");
    st.periods.forEach(function (p, i) {
      var row = el("div", "timerow");
      var name = input("text", { max: 16, value: str(p.name), cls: "tname" });
      name.setAttribute("aria-label", "名称");
      name.addEventListener("change", function () { p.name = name.value.trim(); name.value = p.name; });
      var start = input("time", { value: str(p.start) || "08:00" });
      start.setAttribute("aria-label", "开始");
      start.addEventListener("change", function () { p.start = start.value; });
      var end = input("time", { value: str(p.end) || "08:40" });
      end.setAttribute("aria-label", "结束");
      end.addEventListener("change", function () { p.end = end.value; });
      var kind = el("select");
      kind.setAttribute("aria-label", "类型");
      KIND_OPTS.forEach(function (k) {
        var o = el("option", "", k[1]);
        o.value = k[0];
        kind.appendChild(o);
      });
      kind.value = KIND_OPTS.some(function (k) { return k[0] === p.kind; }) ? p.kind : "class";
      kind.addEventListener("change", function () { p.kind = kind.value; });
      var up = button("iconbtn" + (i === 0 ? " off" : ""), "↑", function () {
        if (i === 0) return;
        var t = st.periods[i - 1];
        st.periods[i - 1] = p;
        st.periods[i] = t;
        drawTab(st);
      });
      up.setAttribute("aria-label", "上移");
      var del = button("iconbtn", "×", function () {
        st.periods.splice(i, 1);
        drawTab(st);
      });
      del.setAttribute("aria-label", "删除");
      [name, start, end, kind, up, del].forEach(function (x) { row.appendChild(x); });
      list.appendChild(row);
    });
    box.appendChild(list);
    if (!st.copy) loadingNote(box);
    box.appendChild(button("btn", "＋ 新增一节", function () {
      st.periods.push({ name: "第" + (st.periods.length + 1) + "节", start: "08:00", end: "08:40", kind: "class" });
      drawTab(st);
    }));
  }

  function remindTab(st, box) {
    if (!st.reminders) {
      st.reminders = { enabled: true, before: 2, sound: true, voice: false, prepare: true, start: true, end: true };
      var rm = st.copy && st.copy.remind;
      if (rm) Object.keys(rm).forEach(function (k) { st.reminders[k] = copy(rm[k]); });
    }
    var r = st.reminders;
    REMIND_ROWS.forEach(function (row) {
      var line = el("div", "togrow");
      var txt = el("div", "togtext");
      txt.appendChild(el("div", "togtitle", row[1]));
      txt.appendChild(el("div", "schhint", row[2]));
      line.appendChild(txt);
      var on = r[row[0]] === true;
      var b = button("btn togbtn" + (on ? " primary" : ""), on ? "已开启" : "已关闭", function () {
        r[row[0]] = !on;
        drawTab(st);
      });
      b.setAttribute("aria-pressed", on ? "true" : "false");
      b.setAttribute("aria-label", row[1]);
      line.appendChild(b);
      box.appendChild(line);
    });
    var line = el("div", "togrow");
    var txt = el("div", "togtext");
    txt.appendChild(el("div", "togtitle", "预备铃提前"));
    txt.appendChild(el("div", "schhint", "0–20 分钟，默认 2"));
    line.appendChild(txt);
    var before = input("number", { value: String(typeof r.before === "number" ? r.before : 2) });
    before.min = "0";
    before.max = "20";
    before.setAttribute("aria-label", "预备铃提前");
    before.addEventListener("change", function () {
      r.before = clampBefore(before.value);
      before.value = String(r.before);
    });
    line.appendChild(before);
    box.appendChild(line);
  }

  function swapsTab(st, box) {
    if (!st.copy) { loadingNote(box); return; }
    if (!st.swaps) st.swaps = copy(st.copy.overrides);
    sectionTitle(box, "选择日期", "只影响这一天的这几节；原始课表不动，随时可恢复");
    var date = input("date", { value: SC.swapDate });
    date.setAttribute("aria-label", "换课日期");
    date.addEventListener("change", function () {
      if (!parseIso(date.value)) return;
      SC.swapDate = date.value;
      drawTab(st);
    });
    box.appendChild(date);
    var day = obj(st.swaps[SC.swapDate]);
    var describe = function (c) {
      if (c === null) return "当天停上";
      return bidi(str(c.s)) + (str(c.t) ? " · " + bidi(str(c.t)) : "");
    };
    Object.keys(day).forEach(function (name) {
      box.appendChild(el("div", "swapdone", "已换：" + bidi(name) + " " + describe(day[name])));
    });
    var list = el("div", "swaplist");
    periodsOfCopy(st).forEach(function (p) {
      var name = str(p.name);
      var row = el("div", "swaprow");
      var info = el("div", "swapinfo");
      info.appendChild(el("div", "swapname", bidi(name) + "　" + str(p.start) + "–" + str(p.end)));
      var has = Object.prototype.hasOwnProperty.call(day, name);
      var c = day[name];
      info.appendChild(el("div", "schhint", has ? describe(isObj(c) ? c : null) : "按原课表"));
      row.appendChild(info);
      row.appendChild(button("btn sm", "改这一节", function () {
        var was = isObj(c) ? c : {};
        askText("这一节改成什么科目？（留空 = 当天停上）", str(was.s), { placeholder: "科目" }).then(function (s) {
          if (s === null) return null;
          var d = (st.swaps[SC.swapDate] = isObj(st.swaps[SC.swapDate]) ? st.swaps[SC.swapDate] : {});
          if (!s.trim()) {
            d[name] = null;
            drawTab(st);
            return null;
          }
          return askText("教师（可留空）", str(was.t), { placeholder: "教师" }).then(function (t) {
            d[name] = { s: s.trim(), t: str(t).trim() };
            drawTab(st);
          });
        });
      }));
      row.appendChild(button("btn sm", "恢复", function () {
        var d = st.swaps[SC.swapDate];
        if (isObj(d)) {
          delete d[name];
          if (!Object.keys(d).length) delete st.swaps[SC.swapDate];
        }
        drawTab(st);
      }));
      list.appendChild(row);
    });
    box.appendChild(list);
  }

  function choiceRow(values, current, onPick) {
    var row = el("div", "seg choiceseg");
    var btns = [];
    values.forEach(function (v, i) {
      var on = current === v[0] || (i === 0 && !values.some(function (x) { return x[0] === current; }));
      var b = button("segbtn" + (on ? " on" : ""), v[1], function () {
        btns.forEach(function (x) { x.classList.remove("on"); });
        b.classList.add("on");
        onPick(v[0]);
      });
      btns.push(b);
      row.appendChild(b);
    });
    return row;
  }

  function displayTab(st, box) {
    if (!st.display) {
      st.display = { mode: "full", hideFrom: "", hideTo: "", countdown: {}, useWeeks: false };
      var b = st.copy ? st.copy.board : {};
      Object.keys(b).forEach(function (k) { st.display[k] = copy(b[k]); });
    }
    var d = st.display;
    sectionTitle(box, "大屏显示形态", "点大屏上的信息带也能临时切换；这里设的是本班默认");
    box.appendChild(choiceRow([["full", "完整"], ["compact", "紧凑"], ["hidden", "隐藏"]], d.mode, function (v) { d.mode = v; }));
    sectionTitle(box, "单双周轮换", "开启后双周使用「双周课表」（在课表面板里填）");
    box.appendChild(choiceRow([[false, "关闭"], [true, "开启"]], d.useWeeks === true, function (v) { d.useWeeks = v; }));
    sectionTitle(box, "自动隐藏时段", "例如上课期间只看课件：这段时间内自动收起信息带");
    var hide = el("div", "inrow");
    var from = input("time", { value: str(d.hideFrom) });
    from.setAttribute("aria-label", "开始");
    from.addEventListener("change", function () { d.hideFrom = from.value; });
    var to = input("time", { value: str(d.hideTo) });
    to.setAttribute("aria-label", "结束");
    to.addEventListener("change", function () { d.hideTo = to.value; });
    hide.appendChild(from);
    hide.appendChild(el("span", "schhint", "至"));
    hide.appendChild(to);
    box.appendChild(hide);
    sectionTitle(box, "倒计日", "例如「中考 2027-06-13」，信息带会显示还剩多少天");
    var cd = obj(d.countdown);
    var cdRow = el("div", "inrow");
    var cdName = input("text", { max: 12, placeholder: "名称", value: str(cd.name) });
    cdName.setAttribute("aria-label", "倒计日名称");
    var cdDate = input("date", { value: str(cd.date) });
    cdDate.setAttribute("aria-label", "倒计日日期");
    var setCd = function () { d.countdown = { name: cdName.value.trim(), date: cdDate.value }; };
    cdName.addEventListener("change", setCd);
    cdDate.addEventListener("change", setCd);
    cdRow.appendChild(cdName);
    cdRow.appendChild(cdDate);
    box.appendChild(cdRow);
    box.appendChild(el("p", "schhint", "这些设置只属于本班；点大屏信息带可在完整/紧凑/隐藏之间临时切换（按设备记忆）。"));
  }

  function saveTab(st) {
    if (st.busy) return;
    var tab = tabOf(st);
    var restore = function () {
      st.busy = false;
      st.saveBtn.disabled = false;
      st.saveBtn.textContent = tabOf(st).save;
    };
    askPass(tab.pass).then(function (pass) {
      if (!pass) return;
      st.busy = true;
      st.saveBtn.disabled = true;
      st.saveBtn.textContent = "保存中…";
      var id = S.cls.id;
      var fail = function (e) {
        showErr(st.err, e.network ? "网络异常，请重试" : e.bare ? "保存失败" : e.message);
        restore();
      };
      var ok = function (text) {
        showErr(st.err, "");
        toast(text);
        restore();
        drawTab(st);
      };
      var copyOf = st.copy || (st.copy = { periods: [], grid: {}, gridB: {}, overrides: {}, board: {}, prefill: [], remind: null });
      if (tab.id === "times") {
        request("PUT", "/api/periods", { "class": id, periods: st.periods, pass: pass }).then(function (r) {
          copyOf.periods = arr(r.periods);
          ok("本班上下课时间已保存");
        }, fail);
      } else if (tab.id === "swaps") {
        var swaps = st.swaps || copy(copyOf.overrides);
        request("PUT", "/api/schedule", { "class": id, overrides: swaps, pass: pass }).then(function (r) {
          copyOf.overrides = obj(r.overrides);
          st.swaps = copy(copyOf.overrides);
          ok("临时换课已保存");
        }, fail);
      } else if (tab.id === "display") {
        var disp = st.display || copy(copyOf.board);
        request("PUT", "/api/schedule", { "class": id, board: disp, pass: pass }).then(function (r) {
          copyOf.board = obj(r.board);
          st.display = null;
          ok("显示设置已保存");
        }, fail);
      } else if (tab.id === "remind") {
        var rem = st.reminders;
        request("PUT", "/api/periods", { "class": id, remind: rem, pass: pass }).then(function (r) {
          copyOf.remind = isObj(r.remind) ? r.remind : rem;
          ok("本班提醒设置已保存");
        }, fail);
      } else {
        if (!st.gridA) {
          showErr(st.err, "还没有可保存的内容");
          restore();
          return;
        }
        var first = SC.periodsFlag && st.periods.length
          ? request("PUT", "/api/periods", { "class": id, periods: st.periods, pass: pass }).then(function (r) {
            copyOf.periods = Array.isArray(r.periods) ? r.periods : copy(st.periods);
            SC.periodsFlag = false;
          }, function () { /* the flag stays; the timetable goes ahead */ })
          : Promise.resolve();
        first.then(function () {
          return request("PUT", "/api/schedule", { "class": id, grid: st.gridA, gridB: st.gridB || {}, pass: pass });
        }).then(function (r) {
          copyOf.grid = obj(r.grid);
          st.gridA = copy(copyOf.grid);
          ok("课表已保存");
        }, fail);
      }
    });
  }

  /* ================================================================
   * Date hint, not-today warning, period card, display order
   * ================================================================ */
  function drawDateHint() {
    $("dateHint").textContent = dateHint(S.shown, new Date(), S.day ? subjectCount(S.day) : 0);
  }

  function drawNotToday() {
    var box = $("notToday");
    var info = notTodayInfo(S.shown, today(), focusDate(), S.period, new Date());
    clear(box);
    box.hidden = !info;
    if (!info) return;
    box.appendChild(icon("warn"));
    var txt = el("div", "nttext");
    txt.appendChild(el("div", "ntline", info.line));
    if (info.second) txt.appendChild(el("div", "ntsecond", info.second));
    box.appendChild(txt);
    if (info.focus) {
      box.appendChild(button("btn sm ntbtn", "查看大屏当前日期", function () { pickDate(info.focus); }));
    }
  }

  function drawPeriodCard() {
    var slot = $("periodSlot");
    clear(slot);
    var p = S.period;
    if (periodDays(p) <= 1) return;
    var card = el("div", "periodcard");
    var head = el("div", "pchead");
    head.appendChild(icon("info"));
    var ht = el("div", "");
    ht.appendChild(el("div", "pctitle", str(p.title) || "连续多天作业"));
    ht.appendChild(el("div", "pcline", periodLine(p)));
    head.appendChild(ht);
    card.appendChild(head);
    var cells = el("div", "pcdays");
    periodCells(p, S.editDate || S.shown, new Date()).forEach(function (c) {
      var cell = c.open
        ? button("pcday open" + (c.current ? " on" : ""), "", function () { pickDate(c.date); })
        : el("div", "pcday" + (c.current ? " on" : ""));
      cell.setAttribute("aria-label", c.aria);
      cell.appendChild(el("span", "pcw", c.week));
      cell.appendChild(el("span", "pcd", c.label));
      cells.appendChild(cell);
    });
    card.appendChild(cells);
    slot.appendChild(card);
  }

  function openOrderDialog() {
    if (!needReady()) return;
    var list = orderList(S.day.order, S.subjects);
    var gen = S.dateGen;
    var d = overlay("dialog", function () { d.close(); });
    d.box.classList.add("orderbox");
    d.box.appendChild(el("h2", "dlgtitle", "大屏展示顺序"));
    d.box.appendChild(el("p", "dlgtext", "只有当天有作业的科目会展示。上移/下移即可调整先后："));
    var rows = el("div", "orderlist");
    d.box.appendChild(rows);
    var row = el("div", "dlgbtns");
    row.appendChild(button("btn primary", "完成", function () { d.close(); }));
    d.box.appendChild(row);
    var busy = false;

    function draw() {
      clear(rows);
      list.forEach(function (s, i) {
        var r = el("div", "orderrow");
        r.appendChild(el("span", "opos", String(i + 1)));
        r.appendChild(el("span", "oname", s));
        var up = button("iconbtn" + (i === 0 ? " off" : ""), "↑", function () { move(i, -1); });
        up.setAttribute("aria-label", "上移");
        var down = button("iconbtn" + (i === list.length - 1 ? " off" : ""), "↓", function () { move(i, 1); });
        down.setAttribute("aria-label", "下移");
        r.appendChild(up);
        r.appendChild(down);
        rows.appendChild(r);
      });
    }
    function move(i, dir) {
      var j = i + dir;
      if (j < 0 || j >= list.length) return;
      var t = list[i];
      list[i] = list[j];
      list[j] = t;
      if (gen === S.dateGen) S.day.order = list.slice();
      draw();
      save();
    }
    // One order save at a time. A move made meanwhile is shown at once; when
    // the pending save answers, the latest list is sent once more.
    function save() {
      if (busy || gen !== S.dateGen) return;
      busy = true;
      S.orderSaving = true;
      var snapshot = list.slice();
      ensureSign(S.subject).then(function (ok) {
        if (!ok) return false;
        return request("PUT", "/api/order", { "class": S.cls.id, date: S.editDate, order: snapshot }).then(function (r) {
          if (gen === S.dateGen) {
            applyDay(r.day);
            S.day.order = list.slice();
          }
          toast("展示顺序已保存");
          return true;
        }, function (e) {
          toast("保存失败：" + bidi(e.message), true);
          return false;
        });
      }).then(function (saved) {
        busy = false;
        S.orderSaving = false;
        if (saved && gen === S.dateGen && list.join("\n") !== snapshot.join("\n")) save();
      });
    }
    draw();
  }

  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", boot);
  else boot();
})();
