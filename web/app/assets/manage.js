/* Back office (manage.html): the school-wide administration of every class
   behind the admin pass phrase. Overview with figures and charts, the class
   list with its actions, signature books, the operation log, the school
   calendar with its statutory sync, and the exports. */
/* global QvlPage */
(function () {
  "use strict";

  /* ---------- site data ---------- */

  // The school's campuses and cohorts as the server knows them.
  var SITE = {
    school: "示例中学",
    campuses: [
      { id: "east", label: "东校区", short: "东校" },
      { id: "west", label: "西校区", short: "西校" },
    ],
    cohorts: [2026, 2027, 2028],
    backupDir: "/srv/tessly/backups/",
  };

  var TOKEN_KEY = "hwAdminToken";
  var REQUEST_MS = 15000; // a stalled reply fails like a network failure
  var SECTIONS = ["overview", "classes", "export", "calendar", "logs"];
  var LOG_LIMIT = 50;
  var PREVIEW_MAX = 40;
  var SVG_NS = "http://www.w3.org/2000/svg";

  var ACTION_LABEL = {
    "homework.set": "布置作业",
    "homework.edit": "修改作业",
    "homework.clear": "清空该科",
    "homework.del": "删除作业",
    "order.set": "调整顺序",
    "timetable.upload": "上传课表",
    "bind.ok": "绑定成功",
    "bind.fail": "绑定失败",
    "edit.ok": "密码校验成功",
    "edit.fail": "密码校验失败",
    "notice.ack": "播报已读",
    "teacher.copy": "跨班复制",
    "schedule.set": "更新课表",
    "periods.set": "修改上下课时间",
    "rep.add": "新增课代表",
    "rep.del": "删除课代表",
    "rep.enable": "启用课代表",
    "rep.disable": "停用课代表",
    "manage.code": "修改班级码",
    "manage.editpass": "修改布置密码",
    "manage.class.add": "新增班级",
    "manage.class.del": "删除班级",
    "manage.ack.reset": "重置播报",
    "manage.auth.fail": "后台口令错误",
  };

  /* ---------- pure helpers ---------- */

  function str(v) {
    return typeof v === "string" ? v : v === undefined || v === null ? "" : typeof v === "number" ? String(v) : "";
  }

  // A count from the server: a number, or a numeric text; anything else is 0.
  function count(v) {
    var n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
    return isFinite(n) ? n : 0;
  }

  function list(v) {
    return Array.isArray(v) ? v : [];
  }

  function obj(v) {
    return v && typeof v === "object" && !Array.isArray(v) ? v : {};
  }

  // Server texts inside our own text: the one rule of apibase.js, loaded first.
  var bidi = QvlPage.bidi;

  function round2(n) {
    return Math.round(n * 100) / 100;
  }

  // "M/D" of a YYYY-MM-DD text.
  function monthDay(iso) {
    var m = /^\d{4}-(\d{1,2})-(\d{1,2})/.exec(str(iso));
    return m ? +m[1] + "/" + +m[2] : str(iso);
  }

  // MM-DD HH:MM (end 16) or MM-DD HH:MM:SS (end 19) of an instant text.
  function midStamp(at, end) {
    return str(at).slice(5, end).replace("T", " ");
  }

  function recentTime(at) {
    var s = str(at);
    return s.length >= 16 ? midStamp(s, 16) : s;
  }

  function ratio(value, total) {
    return total > 0 ? Math.round((value / total) * 100) : 0;
  }

  // Page buttons: the first, the last and every page within 2 of the current
  // one, one "…" for each gap.
  function pagerItems(page, pages) {
    var out = [];
    if (!(pages > 1)) return out;
    var last = 0;
    for (var p = 1; p <= pages; p++) {
      if (p !== 1 && p !== pages && Math.abs(p - page) > 2) continue;
      if (last && p - last > 1) out.push("…");
      out.push(p);
      last = p;
    }
    return out;
  }

  function clampPage(p, pages) {
    return Math.min(Math.max(1, pages), Math.max(1, Math.floor(p) || 1));
  }

  // A new class's number: a whole number 1..60 as typed, else null.
  function classNumber(text) {
    var t = str(text).trim();
    if (!/^\d+$/.test(t)) return null;
    var n = Number(t);
    return n >= 1 && n <= 60 ? n : null;
  }

  var SERIES = { width: 760, height: 200, left: 34, right: 10, top: 14, bottom: 28 };

  // The 14-day bar chart as coordinates; null when no day has entries.
  function seriesGeometry(series, today) {
    var days = list(series).map(function (d) {
      d = obj(d);
      return { date: str(d.date), entries: count(d.entries), classes: count(d.classes) };
    });
    var max = 0, total = 0;
    days.forEach(function (d) { max = Math.max(max, d.entries); total += d.entries; });
    if (!days.length || max <= 0) return null;
    var g = SERIES;
    var plotW = g.width - g.left - g.right;
    var plotH = g.height - g.top - g.bottom;
    var n = Math.max(1, Math.ceil(max));
    var slot = plotW / days.length;
    var base = g.top + plotH;
    var bars = days.map(function (d, i) {
      var h = d.entries > 0 ? Math.max(3, (d.entries / n) * plotH) : 2;
      return {
        x: round2(g.left + i * slot + slot * 0.26),
        y: round2(base - h),
        w: round2(slot * 0.48),
        h: round2(h),
        r: d.entries > 0 ? 3 : 1,
        on: d.date === today,
        title: monthDay(d.date) + " · " + d.entries + " 条作业 · " + d.classes + " 个班",
      };
    });
    var labels = [];
    days.forEach(function (d, i) {
      if (i % 3 === 0 || i === days.length - 1) labels.push({ x: round2(g.left + i * slot + slot / 2), text: monthDay(d.date) });
    });
    return {
      n: n,
      bars: bars,
      labels: labels,
      grid: [{ y: base, label: "0" }, { y: g.top, label: String(n) }],
      labelX: g.left - 8,
      labelY: base + 18,
      base: { x1: g.left, x2: g.width - g.right, y: base },
      footer: "14 天共 " + total + " 条 · 日均 " + (total / 14).toFixed(1) + " 条",
    };
  }

  // The hours 6 to 23 as bars; null when none has an entry.
  function hoursGeometry(hours) {
    var h = list(hours);
    var rows = [];
    var peak = -1, top = 0;
    for (var hour = 6; hour <= 23; hour++) {
      var c = count(h[hour]);
      rows.push({ hour: hour, count: c });
      if (c > top) { top = c; peak = hour; }
    }
    if (top <= 0) return null;
    return {
      peak: peak,
      bars: rows.map(function (r) {
        return {
          hour: r.hour,
          count: r.count,
          height: r.count > 0 ? Math.max(3, (r.count / top) * 100) + "%" : "2px",
          on: r.hour === peak,
          title: r.hour + ":00—" + (r.hour + 1) + ":00 · " + r.count + " 条",
        };
      }),
      footer: "高峰时段 " + peak + ":00—" + (peak + 1) + ":00",
    };
  }

  // Width in % of a horizontal bar; the largest value is at least 1.
  function barWidth(value, largest) {
    return Math.max(2, (count(value) / Math.max(1, count(largest))) * 100);
  }

  function campusOf(id) {
    for (var i = 0; i < SITE.campuses.length; i++) if (SITE.campuses[i].id === id) return SITE.campuses[i];
    return null;
  }

  // The six figure cards: label, value, note.
  function figureCards(s) {
    s = obj(s);
    var total = count(s.total);
    var byCampus = obj(s.byCampus);
    var silent7 = count(s.silent7);
    return [
      { label: "班级总数", value: total, note: SITE.campuses.map(function (c) { return c.short + " " + count(byCampus[c.id]); }).join(" · ") },
      { label: "今日已布置", value: count(s.todayActive), note: "覆盖率 " + ratio(count(s.todayActive), total) + "% · " + count(s.entriesToday) + " 条作业" },
      { label: "近 7 天活跃班级", value: count(s.active7), note: silent7 === 0 ? "全部班级都在用" : "还有 " + silent7 + " 个班没用过" },
      { label: "近 30 天作业条目", value: count(s.entries30), note: "累计 " + count(s.entriesTotal) + " 条 · 覆盖 " + count(s.subjectsTotal) + " 个科目" },
      { label: "已上传课程表", value: count(s.withTimetable), note: "已绑定大屏 " + count(s.bound) + " 个班" },
      { label: "近 7 天操作", value: count(s.acts7), note: "署名 " + count(s.actors7) + " 人 · 全部留痕" },
    ];
  }

  function usageRows(s) {
    s = obj(s);
    var total = count(s.total);
    var silent7 = count(s.silent7);
    return [
      { label: "近 7 天布置过作业", value: count(s.active7), note: silent7 > 0 ? "近 7 天未布置 " + silent7 + " 个班" : "全部班级都已使用" },
      { label: "已绑定大屏（完成播报确认）", value: count(s.bound), note: "绑定后大屏才会显示该班作业" },
      { label: "已上传课程表", value: count(s.withTimetable), note: "未上传的班级大屏显示“待上传”" },
    ].map(function (r) {
      r.total = total;
      r.pct = ratio(r.value, total);
      return r;
    });
  }

  // "近 7 天未布置：…" under the usage chart, or "" when nobody is silent.
  function silentFooter(s) {
    s = obj(s);
    var silent7 = count(s.silent7);
    var names = list(s.silentList).map(str).filter(Boolean);
    if (silent7 <= 0 || !names.length) return "";
    return "近 7 天未布置：" + names.map(bidi).join("、") + (silent7 > names.length ? " 等 " + silent7 + " 个班" : "");
  }

  function recentLine(item) {
    item = obj(item);
    var status = count(item.status);
    return {
      time: recentTime(item.at),
      actor: str(item.actor) || "—",
      what: str(item.detail) || actionLabel(str(item.action)),
      cls: str(item.class),
      fail: status >= 400 ? "失败 " + status : "",
    };
  }

  // Day number of a YYYY-MM-DD text, counted on the calendar itself, so
  // neighbouring days differ by exactly 1 whatever the time zone.
  function dayNumber(iso) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(str(iso));
    return m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) / 86400000 : NaN;
  }

  // Consecutive days with the same kind and name form one group.
  function groupCalendar(entries) {
    var groups = [];
    var cur = null;
    list(entries).forEach(function (e) {
      e = obj(e);
      var day = { date: str(e.date), name: str(e.name), off: e.off === true, source: str(e.source), n: dayNumber(e.date) };
      if (cur && day.n === cur.lastN + 1 && day.off === cur.off && day.name === cur.name) {
        cur.dates.push(day.date);
        cur.last = day.date;
        cur.lastN = day.n;
        return;
      }
      cur = { name: day.name, off: day.off, source: day.source, first: day.date, last: day.date, lastN: day.n, dates: [day.date] };
      groups.push(cur);
    });
    return groups.map(function (g) {
      return { name: g.name, off: g.off, source: g.source, first: g.first, last: g.last, dates: g.dates, days: g.dates.length };
    });
  }

  function groupTitle(g) {
    return (g.name ? bidi(g.name) : "未命名") + " · " + (g.off ? "放假" : "调休上课");
  }

  function groupRange(g) {
    if (g.days === 1) return g.first;
    return g.first + " ~ " + g.last + "（" + g.days + " 天）· 来源：" + (g.source ? bidi(g.source) : "—");
  }

  // What a sync reply offers: the preview's text, the days shown, and every
  // added and changed day to send (the days to keep are never sent).
  function syncPlan(reply, year) {
    reply = obj(reply);
    var add = list(reply.add).filter(function (e) { return e && typeof e === "object"; });
    var update = list(reply.update).filter(function (e) { return e && typeof e === "object"; });
    var keep = list(reply.keep);
    var via = str(reply.via);
    var remote = count(reply.remoteCount);
    if (!add.length && !update.length) {
      return { same: true, text: "数据源 " + (via ? bidi(via) : "—") + "，共 " + remote + " 条，与本地完全一致，无需写入。" };
    }
    return {
      same: false,
      title: "同步预览 · " + year + " 年",
      text: "数据源 " + bidi(via) + "，共 " + remote + " 条：新增 " + add.length + " 天，变更 " + update.length + " 天" +
        (keep.length ? "；另有 " + keep.length + " 天是本地手工添加或源站已移除，将保留" : "") + "。确认后写入。",
      adds: add.slice(0, PREVIEW_MAX),
      updates: update.slice(0, PREVIEW_MAX),
      count: add.length + update.length,
      send: add.concat(update),
    };
  }

  function isRefusedLog(row) {
    row = obj(row);
    return str(row.action).indexOf(".fail") >= 0 || count(row.status) >= 400;
  }

  // The label of an action code; an unknown code shows as it is.
  function actionLabel(action) {
    return Object.prototype.hasOwnProperty.call(ACTION_LABEL, action) ? ACTION_LABEL[action] : bidi(action);
  }

  function logTitle(row, names) {
    row = obj(row);
    var label = actionLabel(str(row.action));
    var cls = str(row.classId);
    var status = count(row.status);
    return label +
      (cls ? " · " + bidi(names && Object.prototype.hasOwnProperty.call(names, cls) ? names[cls] : cls) : "") +
      (status >= 400 ? "（失败 " + status + "）" : "");
  }

  function logMeta(row) {
    row = obj(row);
    var actor = str(row.actor);
    var role = str(row.role);
    var detail = str(row.detail);
    return midStamp(row.at, 19) + " · " + (str(row.ip) ? bidi(str(row.ip)) : "-") +
      (actor ? " · " + bidi(actor) + (role ? "（" + bidi(role) + "）" : "") : "") +
      (detail ? " · " + bidi(detail) : "");
  }

  function repMeta(rep) {
    rep = obj(rep);
    var last = str(rep.lastUsedAt);
    return bidi(str(rep.role)) + " · 使用 " + count(rep.uses) + " 次" + (last ? " · 最近 " + midStamp(last, 19) : " · 尚未使用");
  }

  // Query text of the class page request.
  function classQuery(f) {
    var q = "page=" + f.page + "&pageSize=" + f.pageSize;
    if (f.campus) q += "&campus=" + encodeURIComponent(f.campus);
    if (f.cohort) q += "&cohort=" + encodeURIComponent(f.cohort);
    if (f.q) q += "&q=" + encodeURIComponent(f.q);
    return q;
  }

  function logQuery(action, q, stack) {
    var parts = [];
    if (action) parts.push("action=" + encodeURIComponent(action));
    if (q) parts.push("q=" + encodeURIComponent(q));
    parts.push("limit=" + LOG_LIMIT);
    if (stack.length) parts.push("before=" + encodeURIComponent(stack[stack.length - 1]));
    return parts.join("&");
  }

  function pageSizeOf(v) {
    var n = Number(v);
    return n === 20 || n === 50 || n === 100 ? n : 20;
  }

  var PHRASE_CHARS = "口令只能包含英文字母、数字和符号";

  var pure = {
    count: count,
    midStamp: midStamp,
    recentTime: recentTime,
    pagerItems: pagerItems,
    clampPage: clampPage,
    classNumber: classNumber,
    seriesGeometry: seriesGeometry,
    hoursGeometry: hoursGeometry,
    barWidth: barWidth,
    figureCards: figureCards,
    usageRows: usageRows,
    silentFooter: silentFooter,
    recentLine: recentLine,
    dayNumber: dayNumber,
    groupCalendar: groupCalendar,
    syncPlan: syncPlan,
    isRefusedLog: isRefusedLog,
    logTitle: logTitle,
    logMeta: logMeta,
    repMeta: repMeta,
    classQuery: classQuery,
    logQuery: logQuery,
    pageSizeOf: pageSizeOf,
    ACTION_LABEL: ACTION_LABEL,
    SITE: SITE,
  };

  if (typeof module === "object" && module.exports) module.exports = pure;
  if (typeof document === "undefined" || !document.getElementById("sec-overview")) return;

  /* ---------- page ---------- */

  var UI = window.UI;
  // The request rules every page shares (apibase.js, loaded first): the pass
  // phrase is checked before it goes.
  var shared = window.QvlPage;
  var headerSafe = shared.headerSafe;
  var $ = function (id) { return document.getElementById(id); };

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function button(cls, text, onClick) {
    var b = el("button", cls, text);
    b.type = "button";
    if (onClick) b.addEventListener("click", onClick);
    return b;
  }

  function svg(tag, attrs, text) {
    var e = document.createElementNS(SVG_NS, tag);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, String(attrs[k])); });
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  }

  /* ---------- pass phrase ---------- */

  var token = "";

  function sessionGet() {
    try { return window.sessionStorage.getItem(TOKEN_KEY) || ""; } catch (e) { return ""; }
  }
  function sessionSet(v) {
    try {
      if (v) window.sessionStorage.setItem(TOKEN_KEY, v);
      else window.sessionStorage.removeItem(TOKEN_KEY);
    } catch (e) { /* kept in memory only */ }
  }

  // An older page kept the phrase in local storage: it moves to this
  // session's storage and leaves the device.
  function loadToken() {
    try {
      var legacy = window.localStorage.getItem(TOKEN_KEY);
      if (legacy !== null) {
        window.localStorage.removeItem(TOKEN_KEY);
        if (legacy.trim() && !sessionGet()) sessionSet(legacy.trim());
      }
    } catch (e) { /* no local storage */ }
    return sessionGet();
  }

  function forget(sent) {
    if (token !== sent) return; // a newer phrase is not the refused one
    token = "";
    sessionSet("");
  }

  /* ---------- requests ---------- */

  var NET_FAIL = { ok: false, net: true };
  var unreadable = shared.unreadableText;

  function timed(promise, ctl) {
    var timer = null;
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () { if (ctl) ctl.abort(); reject(new TypeError("timeout")); }, REQUEST_MS);
    });
    return Promise.race([promise, late]).then(function (v) { clearTimeout(timer); return v; },
      function (e) { clearTimeout(timer); throw e; });
  }

  // Every request of the page: the pass phrase in its header, never cached.
  // Resolves with the reply object; a reply that is not JSON is
  // {ok: false, unreadable: true, error} in our words, a network failure
  // {ok: false, net: true}.
  function request(method, path, body) {
    var sent = token;
    if (!headerSafe(sent)) return Promise.resolve({ ok: false, error: PHRASE_CHARS });
    var headers = {};
    if (sent) headers["X-HW-Admin"] = sent;
    var opts = { method: method, headers: headers, cache: "no-store" };
    if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      opts.body = JSON.stringify(body);
    }
    var ctl = typeof AbortController === "function" ? new AbortController() : null;
    if (ctl) opts.signal = ctl.signal;
    var work = window.fetch(path, opts).then(function (r) {
      return r.text().then(function (t) {
        var j = null;
        try { j = JSON.parse(t); } catch (e) { j = null; }
        return j && typeof j === "object" && !Array.isArray(j) ? j : { ok: false, unreadable: true, error: unreadable(r.status) };
      });
    });
    return timed(work, ctl).then(function (j) {
      if (str(j.error).indexOf("管理员口令") >= 0) relock(sent);
      return j;
    }, function () { return NET_FAIL; });
  }

  // Sets a button busy until the returned function restores it.
  function busy(btn, text) {
    var old = btn.textContent;
    btn.disabled = true;
    if (text) btn.textContent = text;
    return function (after) {
      btn.disabled = false;
      btn.textContent = after === undefined ? old : after;
    };
  }

  /* ---------- toasts and dialogs ---------- */

  function toast(text, err) {
    var t = el("div", "toast" + (err ? " err" : ""), text);
    $("toasts").appendChild(t);
    setTimeout(function () {
      t.classList.add("out");
      setTimeout(function () { if (t.parentNode) t.parentNode.removeChild(t); }, 400);
    }, 2600);
  }

  // Open dialogs with the release of their keyboard hold (UI.holdFocus).
  var holds = [];

  function overlay() {
    var mask = el("div", "mask");
    document.body.appendChild(mask);
    holds.push({ mask: mask, release: UI.holdFocus(mask) });
    return mask;
  }

  function close(mask) {
    if (mask.parentNode) mask.parentNode.removeChild(mask);
    holds = holds.filter(function (h) {
      if (h.mask === mask) h.release();
      return h.mask !== mask;
    });
  }

  // Resolves with the trimmed answer, or null when cancelled.
  function inputDialog(title, placeholder, value) {
    return new Promise(function (resolve) {
      var mask = overlay();
      var box = el("form", "dialog mdlg");
      box.setAttribute("autocomplete", "off");
      box.appendChild(el("h2", "dtitle", title));
      var input = el("input");
      input.type = "text";
      input.maxLength = 12;
      input.placeholder = placeholder;
      input.value = value || "";
      box.appendChild(input);
      var acts = el("div", "dacts");
      var done = function (v) { close(mask); resolve(v); };
      acts.appendChild(button("btn", "取消", function () { done(null); }));
      var ok = el("button", "btn primary", "确定");
      ok.type = "submit";
      acts.appendChild(ok);
      box.appendChild(acts);
      box.addEventListener("submit", function (e) { e.preventDefault(); done(input.value.trim()); });
      mask.addEventListener("click", function (e) { if (e.target === mask) done(null); });
      mask.appendChild(box);
      input.focus();
    });
  }

  // Resolves true when confirmed.
  function confirmDialog(title, detail) {
    return new Promise(function (resolve) {
      var mask = overlay();
      var box = el("div", "dialog mdlg");
      box.appendChild(el("h2", "dtitle", title));
      if (detail) box.appendChild(el("p", "dsub", detail));
      var acts = el("div", "dacts");
      var done = function (v) { close(mask); resolve(v); };
      acts.appendChild(button("btn", "取消", function () { done(false); }));
      var yes = button("btn danger", "确认删除", function () { done(true); });
      acts.appendChild(yes);
      box.appendChild(acts);
      mask.addEventListener("click", function (e) { if (e.target === mask) done(false); });
      mask.appendChild(box);
      yes.focus();
    });
  }

  function copyText(text) {
    var ta = el("textarea", "copybuf");
    ta.value = text;
    ta.setAttribute("readonly", "");
    document.body.appendChild(ta);
    ta.select();
    var ok = false;
    try { ok = document.execCommand("copy"); } catch (e) { ok = false; }
    document.body.removeChild(ta);
    if (ok) toast("已复制 " + bidi(text));
    else toast("复制失败，请手动抄录：" + bidi(text), true);
  }

  /* ---------- login ---------- */

  var unlocked = false;

  function openLogin(withError, text) {
    var layer = $("login");
    var err = $("loginErr");
    err.textContent = text || "口令错误";
    err.hidden = !withError;
    if (withError) $("loginPass").value = "";
    layer.hidden = false;
    $("loginPass").focus();
  }

  function relock(sent) {
    forget(sent);
    unlocked = false;
    openLogin(false);
  }

  function unlock() {
    var first = !unlocked;
    unlocked = true;
    $("login").hidden = true;
    $("loginErr").hidden = true;
    refresh(false);
    if (first) enterSection(current);
  }

  function submitLogin() {
    var phrase = $("loginPass").value.trim();
    if (!phrase) return;
    if (!headerSafe(phrase)) {
      $("loginErr").textContent = PHRASE_CHARS;
      $("loginErr").hidden = false;
      $("loginPass").focus();
      return;
    }
    $("loginErr").hidden = true;
    var restore = busy($("btnLogin"));
    token = phrase;
    request("GET", "/api/manage/summary").then(function (r) {
      restore();
      if (r.ok === true) {
        sessionSet(phrase);
        toast("欢迎使用管理后台");
        unlock();
        return;
      }
      if (token === phrase) token = "";
      if (r.unreadable) toast(r.error, true);
      else if (!r.net) toast("口令错误", true);
    });
  }

  /* ---------- sections ---------- */

  var current = "overview";

  function showSection(name, rewrite) {
    if (SECTIONS.indexOf(name) < 0) name = "overview";
    current = name;
    Array.prototype.forEach.call(document.querySelectorAll(".msec"), function (s) {
      s.hidden = s.getAttribute("data-sec") !== name;
    });
    Array.prototype.forEach.call(document.querySelectorAll(".navbtn"), function (b) {
      b.classList.toggle("on", b.getAttribute("data-sec") === name);
    });
    if (rewrite) {
      try { history.replaceState(null, "", "#" + name); } catch (e) { location.replace("#" + name); }
    }
    if (unlocked) enterSection(name);
  }

  function enterSection(name) {
    if (name === "logs" && !$("logList").children.length) loadLogs([]);
    if (name === "calendar") loadCalendar(false);
    if (name === "overview" && chartsPending) drawCharts();
  }

  /* ---------- refresh ---------- */

  var filter = { page: 1, pageSize: 20, campus: "", cohort: "", q: "" };
  var classNames = {};
  var summary = null;
  var chartsPending = false;

  // Reads the class page (page 1 unless told to stay or given one), the
  // figures and the class names, each on its own.
  function refresh(stay, page) {
    loadClasses(page || (stay ? filter.page : 1));
    loadSummary();
    loadNames();
  }

  var classSeq = 0;

  function loadClasses(page) {
    var mine = ++classSeq;
    var want = { page: page, pageSize: filter.pageSize, campus: filter.campus, cohort: filter.cohort, q: filter.q };
    request("GET", "/api/manage/classes?" + classQuery(want)).then(function (r) {
      if (mine !== classSeq || r.ok !== true) return;
      var rows = list(r.classes);
      var total = r.total === undefined ? rows.length : count(r.total);
      var pages = Math.max(1, count(r.pages) || 1);
      filter.page = clampPage(count(r.page) || 1, pages);
      drawClasses(rows, total, pages);
    });
  }

  function loadSummary() {
    request("GET", "/api/manage/summary").then(function (r) {
      if (r.ok !== true) return;
      summary = r;
      drawFigures(r);
      if (current === "overview") drawCharts();
      else chartsPending = true;
    });
  }

  function loadNames() {
    request("GET", "/api/manage/classes?page=1&pageSize=200").then(function (r) {
      if (r.ok !== true) return;
      var map = {};
      list(r.classes).forEach(function (c) {
        c = obj(c);
        if (str(c.id)) map[str(c.id)] = str(c.name);
      });
      classNames = map;
      nameLogs();
    });
  }

  /* ---------- overview ---------- */

  function drawFigures(s) {
    var box = clear($("figures"));
    figureCards(s).forEach(function (f) {
      var card = el("div", "card fig");
      card.appendChild(el("div", "figl", f.label));
      card.appendChild(el("div", "figv num", String(f.value)));
      card.appendChild(el("div", "fign", f.note));
      box.appendChild(card);
    });
  }

  function chartCard(title, note, wide) {
    var card = el("div", "card chart" + (wide ? " wide" : ""));
    var head = el("div", "charthead");
    head.appendChild(el("h3", "charttitle", title));
    head.appendChild(el("span", "chartnote", note));
    card.appendChild(head);
    return card;
  }

  function emptyNote(card, text) {
    card.appendChild(el("div", "chartempty", text || "暂无数据"));
  }

  function drawSeries(card, s) {
    var g = seriesGeometry(s.series, UI.toIso(new Date()));
    if (!g) { emptyNote(card, "近 14 天还没有布置记录"); return; }
    var root = svg("svg", { viewBox: "0 0 " + SERIES.width + " " + SERIES.height, class: "serieschart", role: "img" });
    g.grid.forEach(function (line) {
      root.appendChild(svg("line", { x1: SERIES.left, x2: SERIES.width - SERIES.right, y1: line.y, y2: line.y, class: "sgrid" }));
      root.appendChild(svg("text", { x: g.labelX, y: line.y + 4, "text-anchor": "end", class: "saxis" }, line.label));
    });
    g.bars.forEach(function (b) {
      var rect = svg("rect", { x: b.x, y: b.y, width: b.w, height: b.h, rx: b.r, ry: b.r, class: "sbar" + (b.on ? " on" : "") });
      rect.appendChild(svg("title", {}, b.title));
      root.appendChild(rect);
    });
    g.labels.forEach(function (l) {
      root.appendChild(svg("text", { x: l.x, y: g.labelY, "text-anchor": "middle", class: "saxis" }, l.text));
    });
    root.appendChild(svg("line", { x1: g.base.x1, x2: g.base.x2, y1: g.base.y, y2: g.base.y, class: "sbase" }));
    card.appendChild(root);
    card.appendChild(el("div", "chartfoot", g.footer));
  }

  function drawHbars(card, items, unit, allOn) {
    if (!items.length) { emptyNote(card); return; }
    var largest = 1, longest = 2;
    items.forEach(function (it) {
      largest = Math.max(largest, count(it.value));
      longest = Math.max(longest, it.label.length);
    });
    var box = el("div", "hbars");
    box.style.setProperty("--hl", Math.min(12, longest * 0.95 + 0.5) + "em");
    items.forEach(function (it) {
      var row = el("div", "hbar");
      row.title = it.title;
      row.appendChild(el("span", "hlabel", it.label));
      var track = el("span", "htrack");
      var fill = el("span", "hfill" + (allOn ? " on" : ""));
      fill.style.width = barWidth(it.value, largest) + "%";
      track.appendChild(fill);
      row.appendChild(track);
      row.appendChild(el("span", "hvalue num", count(it.value) + unit));
      box.appendChild(row);
    });
    card.appendChild(box);
  }

  function drawHours(card, s) {
    var g = hoursGeometry(s.hours);
    if (!g) { emptyNote(card); return; }
    var box = el("div", "vbars");
    g.bars.forEach(function (b) {
      var col = el("div", "vcol");
      col.title = b.title;
      var track = el("div", "vtrack");
      var bar = el("div", "vbar" + (b.on ? " on" : ""));
      bar.style.height = b.height;
      track.appendChild(bar);
      col.appendChild(track);
      col.appendChild(el("div", "vlabel num", String(b.hour)));
      box.appendChild(col);
    });
    card.appendChild(box);
    card.appendChild(el("div", "chartfoot", g.footer));
  }

  function drawUsage(card, s) {
    var box = el("div", "usage");
    usageRows(s).forEach(function (r) {
      var row = el("div", "urow");
      var top = el("div", "utop");
      top.appendChild(el("span", "ulabel", r.label));
      top.appendChild(el("span", "uval num", r.value + " / " + r.total));
      row.appendChild(top);
      var track = el("div", "htrack");
      var fill = el("span", "hfill");
      fill.style.width = r.pct + "%";
      track.appendChild(fill);
      row.appendChild(track);
      row.appendChild(el("div", "unote", r.note));
      box.appendChild(row);
    });
    card.appendChild(box);
    var foot = silentFooter(s);
    if (foot) card.appendChild(el("div", "chartfoot", foot));
  }

  function drawRecent(card, s) {
    var items = list(s.recent);
    if (!items.length) { emptyNote(card, "暂无操作记录"); return; }
    var box = el("div", "recent-list");
    items.forEach(function (it) {
      var l = recentLine(it);
      var row = el("div", "rline");
      row.appendChild(el("span", "rtime num", l.time));
      row.appendChild(el("span", "ractor", l.actor));
      row.appendChild(el("span", "rwhat", l.what));
      if (l.cls) row.appendChild(el("span", "rclass", l.cls));
      if (l.fail) row.appendChild(el("span", "rfail", l.fail));
      box.appendChild(row);
    });
    card.appendChild(box);
  }

  function drawCharts() {
    chartsPending = false;
    var s = obj(summary);
    var box = clear($("charts"));

    var c1 = chartCard("近 14 天作业量", "按作业归属日统计条目数与涉及班级数", true);
    drawSeries(c1, s);
    box.appendChild(c1);

    var c2 = chartCard("科目分布", "近 30 天 · 按条目数");
    drawHbars(c2, list(s.subjects).slice(0, 8).map(function (x) {
      x = obj(x);
      return { label: str(x.subject), value: count(x.entries), title: count(x.classes) + " 个班使用" };
    }), " 条");
    box.appendChild(c2);

    var c3 = chartCard("布置时段", "按条目实际布置时刻统计");
    drawHours(c3, s);
    box.appendChild(c3);

    var c4 = chartCard("年级分布", "班级数");
    var cohorts = obj(s.byCohort);
    drawHbars(c4, Object.keys(cohorts).sort(function (a, b) { return Number(b) - Number(a); }).map(function (y) {
      return { label: y + " 届", value: count(cohorts[y]), title: y + " 届 · " + count(cohorts[y]) + " 个班" };
    }), " 个班");
    box.appendChild(c4);

    var c5 = chartCard("最活跃班级", "近 30 天 · 按条目数");
    drawHbars(c5, list(s.topClasses).map(function (x) {
      x = obj(x);
      return { label: str(x.name), value: count(x.entries), title: bidi(str(x.name)) + " · " + count(x.entries) + " 条" };
    }), " 条", true);
    box.appendChild(c5);

    var c6 = chartCard("使用情况", "共 " + count(s.total) + " 个班级", true);
    drawUsage(c6, s);
    box.appendChild(c6);

    var c7 = chartCard("最近动态", "全部操作均留有日志，可在「操作日志」中检索", true);
    drawRecent(c7, s);
    box.appendChild(c7);
  }

  /* ---------- classes ---------- */

  function campusLabel(id) {
    var c = campusOf(id);
    return c ? c.label : str(id);
  }

  function drawClasses(rows, total, pages) {
    var box = clear($("classList"));
    if (!rows.length) box.appendChild(el("div", "empty", "暂无班级，请调整筛选或新增班级。"));
    rows.forEach(function (c) {
      c = obj(c);
      var row = el("div", "row crow");
      var info = el("div", "cinfo");
      info.appendChild(el("div", "cname", str(c.name)));
      info.appendChild(el("div", "cmeta", bidi(campusLabel(str(c.campus))) + " · " + bidi(str(c.cohort)) + "届" + bidi(str(c.num)) + "班"));
      row.appendChild(info);
      var code = el("div", "cfield");
      code.appendChild(el("span", "clabel", "班级码"));
      code.appendChild(el("code", "cval", str(c.code)));
      row.appendChild(code);
      var pass = el("div", "cfield");
      pass.appendChild(el("span", "clabel", "布置密码"));
      pass.appendChild(el("code", "cval", str(c.editPass) || "—"));
      row.appendChild(pass);
      var tt = el("div", "cstat");
      tt.appendChild(el("span", str(c.timetable) ? "dot-ok" : "dot-off"));
      tt.appendChild(document.createTextNode(str(c.timetable) ? "课表已上传" : "课表未上传"));
      row.appendChild(tt);
      row.appendChild(classActions(c));
      box.appendChild(row);
    });
    drawClassPager(total, pages);
  }

  function classActions(c) {
    var acts = el("div", "cacts");
    var add = function (text, fn, cls) { acts.appendChild(button("btn sm" + (cls ? " " + cls : ""), text, fn)); };
    add("课代表", function () { openBook(c); });
    add("复制码", function () { copyText(str(c.code)); });
    add("换码", function () {
      setCode(c, "", function (r) { return "已生成新码：" + bidi(str(obj(r.class).code)); });
    });
    add("改码", function () {
      inputDialog("编辑班级码：" + bidi(str(c.name)), "新的班级码（4-12 位数字或字母，留空则随机生成）", str(c.code)).then(function (v) {
        if (v !== null) setCode(c, v, function () { return "班级码已更新"; });
      });
    });
    add("改密码", function () {
      inputDialog("修改布置密码：" + bidi(str(c.name)), "4-12 位数字，留空则随机生成", "").then(function (v) {
        if (v === null) return;
        request("PUT", "/api/manage/editpass", { id: c.id, pass: v }).then(function (r) {
          if (r.net) return;
          if (r.ok !== true) { toast("操作失败：" + bidi(str(r.error)), true); return; }
          toast("布置密码已更新：" + bidi(str(obj(r.class).editPass)));
          refresh(true);
        });
      });
    });
    add("复制密码", function () { copyText(str(c.editPass)); });
    add("查看作业", function () { openDay(c); });
    add("重置播报", function () {
      request("PUT", "/api/manage/ack", { id: c.id }).then(function (r) {
        if (r.net) return;
        if (r.ok !== true) { toast("操作失败", true); return; }
        toast("已重置播报：大屏将重新播报最近的布置");
        refresh(true);
      });
    });
    add("删除", function () {
      confirmDialog("删除班级 " + bidi(str(c.name)) + "？", "将同时删除该班全部作业数据与上传的课程表，不可恢复。").then(function (yes) {
        if (!yes) return;
        request("DELETE", "/api/manage/class?id=" + encodeURIComponent(str(c.id))).then(function (r) {
          if (r.net) return;
          if (r.ok === true && r.removed) toast("已删除 " + bidi(str(c.name)));
          else toast("删除失败", true);
          refresh(true);
        });
      });
    }, "danger");
    return acts;
  }

  function setCode(c, code, done) {
    request("PUT", "/api/manage/code", { id: c.id, code: code }).then(function (r) {
      if (r.net) return;
      if (r.ok !== true) { toast("操作失败：" + bidi(str(r.error)), true); return; }
      toast(done(r));
      refresh(true);
    });
  }

  function drawClassPager(total, pages) {
    var box = clear($("classPager"));
    var items = pagerItems(filter.page, pages);
    if (!items.length) return;
    var prev = button("pgbtn", "‹ 上一页", function () { gotoPage(filter.page - 1, pages); });
    prev.disabled = filter.page <= 1;
    box.appendChild(prev);
    items.forEach(function (p) {
      if (p === "…") { box.appendChild(el("span", "pggap", "…")); return; }
      var b = button("pgbtn num" + (p === filter.page ? " on" : ""), String(p), function () { gotoPage(p, pages); });
      box.appendChild(b);
    });
    var next = button("pgbtn", "下一页 ›", function () { gotoPage(filter.page + 1, pages); });
    next.disabled = filter.page >= pages;
    box.appendChild(next);
    box.appendChild(el("span", "pginfo", "共 " + total + " 个班 · 第 " + filter.page + "/" + pages + " 页"));
  }

  function gotoPage(p, pages) {
    refresh(true, clampPage(p, pages));
    var list = $("classList");
    if (list.scrollIntoView) list.scrollIntoView({ behavior: "smooth", block: "start" });
  }

  function readFilters() {
    filter.campus = $("fCampus").value;
    filter.cohort = $("fCohort").value;
    filter.q = $("fSearch").value.trim();
    filter.pageSize = pageSizeOf($("fSize").value);
  }

  /* ---------- new class ---------- */

  function openNewClass() {
    var mask = overlay();
    var box = el("form", "dialog mdlg");
    box.setAttribute("autocomplete", "off");
    box.appendChild(el("h2", "dtitle", "新增班级"));
    var campus = el("select");
    campus.setAttribute("aria-label", "校区");
    SITE.campuses.forEach(function (c) { campus.appendChild(new Option(c.label, c.id)); });
    var cohort = el("select");
    cohort.setAttribute("aria-label", "届");
    SITE.cohorts.slice().sort(function (a, b) { return b - a; }).forEach(function (y) { cohort.appendChild(new Option(y + "届", String(y))); });
    var num = el("input");
    num.type = "text";
    num.setAttribute("inputmode", "numeric");
    num.maxLength = 3;
    num.placeholder = "班号（1-60）";
    num.setAttribute("aria-label", "班号");
    var fields = el("div", "dfields");
    fields.appendChild(campus);
    fields.appendChild(cohort);
    fields.appendChild(num);
    box.appendChild(fields);
    var acts = el("div", "dacts");
    acts.appendChild(button("btn", "取消", function () { close(mask); }));
    var ok = el("button", "btn primary", "新增");
    ok.type = "submit";
    acts.appendChild(ok);
    box.appendChild(acts);
    mask.addEventListener("click", function (e) { if (e.target === mask) close(mask); });
    box.addEventListener("submit", function (e) {
      e.preventDefault();
      if (ok.disabled) return;
      var n = classNumber(num.value);
      if (n === null) { toast("请输入 1-60 的班号", true); return; }
      var restore = busy(ok);
      request("PUT", "/api/manage/class", { campus: campus.value, cohort: cohort.value, num: n }).then(function (r) {
        restore();
        if (r.net) return;
        if (r.ok !== true) { toast("新增失败：" + bidi(str(r.error)), true); return; }
        var c = obj(r.class);
        close(mask);
        toast("已新增 " + bidi(str(c.name)) + "，班级码：" + bidi(str(c.code)));
        refresh(false);
      });
    });
    mask.appendChild(box);
    num.focus();
  }

  /* ---------- a class's homework of a day ---------- */

  function openDay(c) {
    var mask = overlay();
    var box = el("div", "dialog mdlg daydlg");
    box.appendChild(el("h2", "dtitle", bidi(str(c.name)) + " · 作业"));
    var bar = el("div", "dayline");
    var date = el("input");
    date.type = "date";
    date.value = UI.toIso(new Date());
    date.setAttribute("aria-label", "日期");
    bar.appendChild(date);
    bar.appendChild(button("btn", "查看", function () { load(); }));
    box.appendChild(bar);
    var body = el("div", "daybody");
    box.appendChild(body);
    var acts = el("div", "dacts");
    acts.appendChild(button("btn", "关闭", function () { close(mask); }));
    box.appendChild(acts);
    mask.addEventListener("click", function (e) { if (e.target === mask) close(mask); });
    mask.appendChild(box);
    date.addEventListener("change", function () { load(); });

    var seq = 0;
    function load() {
      var mine = ++seq;
      var d = date.value;
      clear(body).appendChild(el("div", "empty", "加载中…"));
      request("GET", "/api/day?class=" + encodeURIComponent(str(c.id)) + "&date=" + encodeURIComponent(d)).then(function (r) {
        if (mine !== seq) return;
        clear(body);
        if (r.ok !== true) { body.appendChild(el("div", "empty", str(r.error) || "加载失败")); return; }
        drawDay(r, d);
      });
    }

    function drawDay(r, d) {
      var day = obj(r.day);
      var subjects = obj(day.subjects);
      var order = [];
      list(day.order).concat(list(obj(r.config).subjects), Object.keys(subjects)).forEach(function (n) {
        n = str(n);
        if (n && order.indexOf(n) < 0 && Object.prototype.hasOwnProperty.call(subjects, n)) order.push(n);
      });
      var shown = 0;
      order.forEach(function (name) {
        var entries = list(obj(subjects[name]).entries);
        if (!entries.length) return;
        shown++;
        var block = el("div", "daysubj");
        block.appendChild(el("div", "daysubjtitle", bidi(name) + " · " + entries.length + " 项"));
        entries.forEach(function (e) {
          e = obj(e);
          var line = el("div", "dayentry");
          if (str(e.t)) line.appendChild(el("div", "dayt", str(e.t)));
          line.appendChild(el("div", "dayx", str(e.x)));
          if (str(e.r)) line.appendChild(el("div", "dayr", "备注：" + str(e.r)));
          block.appendChild(line);
        });
        block.appendChild(button("btn sm danger", "删除该科当日作业", function () {
          request("DELETE", "/api/manage/subject?class=" + encodeURIComponent(str(c.id)) + "&date=" + encodeURIComponent(d) +
            "&subject=" + encodeURIComponent(name)).then(function () { load(); });
        }));
        body.appendChild(block);
      });
      if (!shown) body.appendChild(el("div", "empty", "该日暂无作业"));
    }

    load();
  }

  /* ---------- signature book ---------- */

  function openBook(c) {
    var mask = overlay();
    var sheet = el("div", "sheet booksheet");
    sheet.appendChild(el("h2", "dtitle", bidi(str(c.name)) + " · 课代表名单"));
    sheet.appendChild(el("p", "dsub", "名单只用于署名，不赋予任何权限。大屏上布置作业时会从这里选人。"));
    var box = el("div", "booklist");
    sheet.appendChild(box);
    var acts = el("div", "dacts");
    acts.appendChild(button("btn", "关闭", function () { close(mask); }));
    sheet.appendChild(acts);
    mask.addEventListener("click", function (e) { if (e.target === mask) close(mask); });
    mask.appendChild(sheet);
    var cls = str(c.id);

    function load() {
      request("GET", "/api/reps?class=" + encodeURIComponent(cls) + "&all=1").then(function (r) {
        if (r.ok !== true) return;
        draw(list(r.reps));
      });
    }

    function draw(reps) {
      clear(box);
      if (!reps.length) { box.appendChild(el("div", "empty", "本班还没有课代表。学生第一次在大屏上布置时会自己添加。")); return; }
      reps.forEach(function (rep) {
        rep = obj(rep);
        var active = rep.active !== false;
        var row = el("div", "bookrow" + (active ? "" : " inactive"));
        var info = el("div", "bookinfo");
        var name = el("div", "bookname", str(rep.name));
        if (!active) name.appendChild(el("span", "tag", "已停用"));
        info.appendChild(name);
        info.appendChild(el("div", "bookmeta", repMeta(rep)));
        row.appendChild(info);
        row.appendChild(button("btn sm", active ? "停用" : "启用", function () {
          request("PUT", "/api/reps", { class: cls, id: rep.id, active: !active }).then(function (r) {
            if (r.net) return;
            if (r.ok !== true) { toast("操作失败：" + bidi(str(r.error)), true); return; }
            toast(active ? "已停用（历史日志不受影响）" : "已启用");
            load();
          });
        }));
        row.appendChild(button("btn sm danger", "删除", function () {
          confirmDialog("从名单中删除「" + bidi(str(rep.name)) + "（" + bidi(str(rep.role)) + "）」？历史日志不受影响。").then(function (yes) {
            if (!yes) return;
            request("DELETE", "/api/reps?class=" + encodeURIComponent(cls) + "&id=" + encodeURIComponent(str(rep.id))).then(function (r) {
              if (r.net) return;
              if (r.ok !== true) { toast("删除失败：" + bidi(str(r.error)), true); return; }
              toast("已删除");
              load();
            });
          });
        }));
        box.appendChild(row);
      });
    }

    load();
  }

  /* ---------- operation log ---------- */

  var logStack = [];
  var logSeq = 0;
  var logRows = [];

  // Loads the page that the given cursor stack names; the stack becomes the
  // page's own once its rows have come.
  function loadLogs(stack) {
    var mine = ++logSeq;
    var q = logQuery($("logAction").value, $("logQ").value.trim(), stack);
    request("GET", "/api/manage/logs?" + q).then(function (r) {
      if (mine !== logSeq || r.net) return;
      logStack = stack;
      if (r.ok !== true) {
        toast("日志读取失败：" + bidi(str(r.error)), true);
        drawLogs([], false);
        return;
      }
      drawLogs(list(r.logs), r.hasMore === true);
    });
  }

  function drawLogs(rows, hasMore) {
    logRows = rows;
    var box = clear($("logList"));
    $("logHint").textContent = rows.length ? "本页 " + rows.length + " 条 · 第 " + (logStack.length + 1) + " 页" : "暂无日志。";
    rows.forEach(function (row) {
      row = obj(row);
      var item = el("div", "row logrow");
      var main = el("div", "loginfo");
      main.appendChild(el("div", "logtitle", logTitle(row, classNames)));
      main.appendChild(el("div", "logmeta", logMeta(row)));
      item.appendChild(main);
      var refused = isRefusedLog(row);
      var state = el("span", "logstate" + (refused ? " bad" : ""));
      state.appendChild(el("span", refused ? "dot-bad" : "dot-ok"));
      state.appendChild(document.createTextNode(refused ? "被拒绝" : "成功"));
      item.appendChild(state);
      box.appendChild(item);
    });
    var pager = clear($("logPager"));
    var prev = button("pgbtn", "‹ 上一页", function () { loadLogs(logStack.slice(0, -1)); });
    prev.disabled = !logStack.length;
    pager.appendChild(prev);
    if (hasMore && rows.length) {
      var lastId = obj(rows[rows.length - 1]).id;
      pager.appendChild(button("pgbtn", "下一页 ›", function () { loadLogs(logStack.concat([lastId])); }));
    }
  }

  // The log may come before the class names: rows drawn with ids get the names.
  function nameLogs() {
    var titles = $("logList").querySelectorAll(".logtitle");
    logRows.forEach(function (row, i) {
      if (titles[i]) titles[i].textContent = logTitle(row, classNames);
    });
  }

  /* ---------- calendar ---------- */

  var cal = null;
  var calSeq = 0;
  var yearFilled = false;

  function thisYear() {
    return new Date().getFullYear();
  }

  function selectedYear() {
    return yearFilled ? Number($("calYear").value) : thisYear();
  }

  function loadCalendar(force, announce) {
    if (cal && !force) { drawCalendar(); return; }
    var mine = ++calSeq;
    request("GET", "/api/manage/calendar").then(function (r) {
      if (mine !== calSeq || r.net) return;
      if (r.ok !== true) { toast(str(r.error) || "校历读取失败", true); return; }
      cal = r;
      drawCalendar();
      if (announce) toast("已刷新");
    });
  }

  function fillYears() {
    if (yearFilled) return;
    var sel = $("calYear");
    var y = thisYear();
    for (var i = -1; i <= 2; i++) {
      var o = new Option(y + i + " 年", String(y + i));
      if (i === 0) o.selected = true;
      sel.appendChild(o);
    }
    yearFilled = true;
  }

  function statCard(value, label, note) {
    var card = el("div", "card fig");
    card.appendChild(el("div", "figl", label));
    card.appendChild(el("div", "figv num", String(value)));
    card.appendChild(el("div", "fign", note));
    return card;
  }

  function drawCalendar() {
    var c = obj(cal);
    var y = selectedYear();
    fillYears();
    var stat = obj(obj(c.stat)[y]);
    var years = list(c.years).map(str);
    var cards = clear($("calCards"));
    cards.appendChild(statCard(count(stat.off), y + " 年放假天数", "含法定节假日"));
    cards.appendChild(statCard(count(stat.work), y + " 年调休上课", "周末需要上课的日子"));
    cards.appendChild(statCard(years.length, "已录入年份", years.length ? years.map(bidi).join(" / ") : "—"));
    var hint = c.nextYearHint;
    cards.appendChild(statCard(hint ? "待同步" : "已同步", thisYear() + 1 + " 年安排", hint ? "国务院通常每年 11–12 月发文" : "已录入"));

    $("calHint").textContent = "今天（" + bidi(str(c.today)) + "）是" + (c.todayIsSchoolDay ? "上学日" : "休息日") + "。" + bidi(str(c.source));

    var mine = list(c.entries).filter(function (e) { return str(obj(e).date).indexOf(y + "-") === 0; });
    var off = mine.filter(function (e) { return obj(e).off === true; }).length;
    $("calListHint").textContent = mine.length ? mine.length + " 条（放假 " + off + " 天 / 调休上课 " + (mine.length - off) + " 天）" : "";
    var box = clear($("calList"));
    if (!mine.length) { box.appendChild(el("div", "empty", "还没有校历数据。")); return; }
    groupCalendar(mine).forEach(function (g) {
      var row = el("div", "row calrow");
      var info = el("div", "calinfo");
      info.appendChild(el("div", "caltitle" + (g.off ? " off" : " work"), groupTitle(g)));
      info.appendChild(el("div", "calmeta", groupRange(g)));
      row.appendChild(info);
      row.appendChild(button("btn sm danger", "删除", function () { deleteGroup(g); }));
      box.appendChild(row);
    });
  }

  function deleteGroup(g) {
    var what = (g.name ? bidi(g.name) : "未命名") + " " + g.first + (g.days > 1 ? " ~ " + g.last : "") + "，共 " + g.days +
      " 天。删除后这些天会按默认规则（工作日上课、周末休息）重新判定。";
    confirmDialog("删除这段校历？", what).then(function (yes) {
      if (!yes) return;
      request("PUT", "/api/manage/calendar", { op: "del", dates: g.dates }).then(function (r) {
        if (r.net) return;
        if (r.ok === true) toast("已删除 " + count(r.deleted) + " 天");
        else toast("删除失败", true);
        loadCalendar(true);
      });
    });
  }

  function clearSync() {
    clear($("syncPreview"));
    $("syncState").textContent = "";
  }

  function runSync() {
    var y = selectedYear();
    var restore = busy($("btnSync"), "同步中…");
    clear($("syncPreview"));
    request("PUT", "/api/manage/calendar/sync", { year: String(y) }).then(function (r) {
      restore("同步这一年");
      if (r.net || y !== selectedYear()) return;
      if (r.ok !== true) {
        var msg = str(r.error) || "同步失败";
        $("syncState").textContent = msg;
        toast(msg, true);
        return;
      }
      drawPreview(syncPlan(r, y));
    });
  }

  function previewLine(date, name, tag) {
    var line = el("div", "pvline");
    line.appendChild(el("span", "pvdate num", str(date) + "\u3000" + bidi(str(name))));
    line.appendChild(el("span", "pvtag", tag));
    return line;
  }

  function drawPreview(plan) {
    var box = clear($("syncPreview"));
    if (plan.same) {
      box.appendChild(el("p", "chint", plan.text));
      $("syncState").textContent = "已是最新";
      return;
    }
    var card = el("div", "preview");
    card.appendChild(el("div", "pvtitle", plan.title));
    card.appendChild(el("p", "chint", plan.text));
    var lines = el("div", "pvlist");
    plan.adds.forEach(function (e) {
      lines.appendChild(previewLine(e.date, e.name, "新增 · " + (e.off === true ? "放假" : "调休上课")));
    });
    plan.updates.forEach(function (e) {
      lines.appendChild(previewLine(e.date, e.name, "变更：" + (e.oldOff === true ? "放假" : "上课") + " → " + (e.off === true ? "放假" : "上课")));
    });
    card.appendChild(lines);
    var apply = button("btn primary", "确认写入 " + plan.count + " 天", function () {
      var restore = busy(apply, "写入中…");
      request("PUT", "/api/manage/calendar/apply", { entries: plan.send }).then(function (r) {
        if (r.ok !== true) {
          restore("重试");
          if (!r.net) toast(str(r.error) || "写入失败", true);
          return;
        }
        restore();
        toast("已写入 " + count(r.written) + " 天");
        clearSync();
        $("syncState").textContent = "刚刚同步";
        loadCalendar(true);
      });
    });
    card.appendChild(apply);
    box.appendChild(card);
  }

  function addRange() {
    var from = $("rgFrom").value;
    var err = $("rgErr");
    if (!from) { err.textContent = "请选择开始日期"; err.hidden = false; return; }
    var name = $("rgName").value.trim().slice(0, 20);
    var btn = $("btnRange");
    var restore = busy(btn);
    request("PUT", "/api/manage/calendar", { op: "range", from: from, to: $("rgTo").value || from, name: name, off: $("rgOff").value === "true" })
      .then(function (r) {
        restore();
        if (r.net) return;
        if (r.ok !== true) { err.textContent = str(r.error) || "添加失败"; err.hidden = false; return; }
        err.hidden = true;
        toast("已添加 " + count(r.written) + " 天" + (name ? "：" + bidi(name) : ""));
        $("rgName").value = "";
        loadCalendar(true);
      });
  }

  /* ---------- exports ---------- */

  function saveBlob(blob, name) {
    var url = URL.createObjectURL(blob);
    var a = el("a");
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    document.body.removeChild(a);
    setTimeout(function () { URL.revokeObjectURL(url); }, 3000);
  }

  function download(btn, path, name) {
    var sent = token;
    if (!headerSafe(sent)) { toast(PHRASE_CHARS, true); return; }
    var restore = busy(btn);
    var headers = {};
    if (sent) headers["X-HW-Admin"] = sent;
    var ctl = typeof AbortController === "function" ? new AbortController() : null;
    var opts = { headers: headers };
    if (ctl) opts.signal = ctl.signal;
    var work = window.fetch(path, opts).then(function (r) {
      if (!r.ok) {
        return r.text().then(function (t) {
          var j = null;
          try { j = JSON.parse(t); } catch (e) { j = null; }
          return { status: r.status, error: j && typeof j === "object" ? str(j.error) : "" };
        });
      }
      return r.blob().then(function (b) { return { blob: b }; });
    });
    timed(work, ctl).then(function (res) {
      restore();
      if (res.blob) { saveBlob(res.blob, name); return; }
      toast("导出失败 HTTP " + res.status, true);
      if (res.error.indexOf("管理员口令") >= 0) relock(sent);
    }, function () {
      restore();
      toast("导出失败：网络异常", true);
    });
  }

  /* ---------- start ---------- */

  function fillFilters() {
    var campus = $("fCampus");
    campus.appendChild(new Option("全部校区", ""));
    SITE.campuses.forEach(function (c) { campus.appendChild(new Option(c.label, c.id)); });
    var cohort = $("fCohort");
    cohort.appendChild(new Option("全部届", ""));
    SITE.cohorts.slice().sort(function (a, b) { return a - b; }).forEach(function (y) { cohort.appendChild(new Option(y + "届", String(y))); });
    $("siteLine").textContent = SITE.school + " · " + SITE.campuses.map(function (c) { return c.label; }).join(" / ");
    $("backupDir").textContent = SITE.backupDir;
  }

  function bind() {
    fillFilters();
    UI.bindTheme($("btnTheme"));
    ["fCampus", "fCohort", "fSize", "logAction"].forEach(function (id) { UI.enhanceSelect($(id)); });

    Array.prototype.forEach.call(document.querySelectorAll(".navbtn"), function (b) {
      b.addEventListener("click", function () { showSection(b.getAttribute("data-sec"), true); });
    });

    $("loginForm").addEventListener("submit", function (e) { e.preventDefault(); submitLogin(); });
    // Through window.open, which the desktop adapter keeps inside the client.
    var home = document.querySelector(".mhome");
    home.addEventListener("click", function (e) {
      e.preventDefault();
      window.open(home.getAttribute("href"), "_blank");
    });

    var onFilter = function () { readFilters(); refresh(false); };
    $("fCampus").addEventListener("change", onFilter);
    $("fCohort").addEventListener("change", onFilter);
    $("fSize").addEventListener("change", onFilter);
    $("fSearch").addEventListener("keydown", function (e) { if (e.key === "Enter") onFilter(); });
    $("btnRefresh").addEventListener("click", onFilter);
    $("btnAddClass").addEventListener("click", openNewClass);

    $("logAction").addEventListener("change", function () { loadLogs([]); });
    $("logQ").addEventListener("keydown", function (e) { if (e.key === "Enter") loadLogs([]); });
    $("btnLogLoad").addEventListener("click", function () { loadLogs([]); });

    $("calYear").addEventListener("change", function () { clearSync(); drawCalendar(); });
    $("btnCalRefresh").addEventListener("click", function () { loadCalendar(true, true); });
    $("btnSync").addEventListener("click", runSync);
    $("btnRange").addEventListener("click", addRange);

    $("btnExportCsv").addEventListener("click", function () { download($("btnExportCsv"), "/api/manage/export.csv", "班级码列表.csv"); });
    $("btnExportJson").addEventListener("click", function () { download($("btnExportJson"), "/api/manage/export.json", "作业数据备份.json"); });
  }

  function start() {
    bind();
    showSection(location.hash.replace(/^#/, ""), false);
    token = loadToken();
    if (!token) { openLogin(false); return; }
    if (!headerSafe(token)) {
      forget(token);
      openLogin(true, PHRASE_CHARS);
      return;
    }
    request("GET", "/api/manage/summary").then(function (r) {
      if (r.ok === true) { unlock(); return; }
      if (r.unreadable) toast(r.error, true);
      openLogin(!r.net && !r.unreadable);
    });
  }

  start();
})();
