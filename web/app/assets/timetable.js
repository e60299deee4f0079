'use strict';
// Standalone week timetable (timetable.html): for a second screen or print.
// Renders once at load: today's column highlighted, the current period marked,
// today's one-day changes shown in today's column.
/* global QvlPage */
(function (root) {
  /* ---------- pure helpers ---------- */
  var WEEKCH = '日一二三四五六';
  function obj(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function arr(v) { return Array.isArray(v) ? v : []; }
  function str(v) { return typeof v === 'string' ? v : (typeof v === 'number' && isFinite(v) ? String(v) : ''); }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  // Server texts inside our own text: the one rule of apibase.js, loaded first.
  var bidi = QvlPage.bidi;
  function isoDate(d) { return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()); }
  function parseIso(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof s === 'string' ? s : '');
    if (!m) return null;
    var d = new Date(+m[1], +m[2] - 1, +m[3]);
    return d.getMonth() === +m[2] - 1 && d.getDate() === +m[3] ? d : null;
  }
  function toMin(t) {
    var m = /^(\d{1,2}):(\d{2})$/.exec(typeof t === 'string' ? t.trim() : '');
    return m && +m[1] <= 24 && +m[2] <= 59 ? +m[1] * 60 + +m[2] : NaN;
  }
  function fmtMin(min) { return pad2(Math.floor(min / 60)) + ':' + pad2(min % 60); }
  function weekdayKey(d) { var w = d.getDay(); return String(w === 0 ? 7 : w); }
  function isoWeek(date) {
    var d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
    d.setUTCDate(d.getUTCDate() + 4 - (d.getUTCDay() || 7));
    return Math.ceil(((d - new Date(Date.UTC(d.getUTCFullYear(), 0, 1))) / 86400000 + 1) / 7);
  }
  function mondayOf(d) { var m = new Date(d.getFullYear(), d.getMonth(), d.getDate()); m.setDate(m.getDate() - ((m.getDay() + 6) % 7)); return m; }
  function hasWeekday(grid) {
    grid = obj(grid);
    for (var k = 1; k <= 7; k++) if (Object.prototype.hasOwnProperty.call(grid, String(k))) return true;
    return false;
  }
  function isBWeek(board, d) {
    board = obj(board);
    if (!board.useWeeks) return false;
    var anchor = parseIso(board.weekAnchor);
    if (anchor) {
      var w = Math.round((mondayOf(d) - mondayOf(anchor)) / (7 * 86400000));
      return ((w % 2) + 2) % 2 === 1;
    }
    return isoWeek(d) % 2 === 0;
  }
  function cellOf(v) { v = obj(v); return { s: str(v.s), t: str(v.t) }; }
  function normSchedule(reply) {
    reply = obj(reply);
    var periods = [];
    arr(reply.periods).forEach(function (p) {
      p = obj(p);
      var st = toMin(p.start), en = toMin(p.end);
      if (!str(p.name) || isNaN(st) || isNaN(en)) return;
      periods.push({ name: str(p.name), start: fmtMin(st), end: fmtMin(en), st: st, en: en, kind: str(p.kind) });
    });
    return { periods: periods, grid: obj(reply.grid), gridB: obj(reply.gridB), overrides: obj(reply.overrides), board: obj(reply.board) };
  }
  // The week to show for `today`: which grid, today's overrides and the head texts.
  function sheetOf(sched, schoolToday, today) {
    var useB = !!sched && isBWeek(sched.board, today) && hasWeekday(sched.gridB);
    var grid = sched ? (useB ? sched.gridB : sched.grid) : {};
    var ov = sched ? obj(sched.overrides[isoDate(today)]) : {};
    var sub = [];
    if (!sched || !hasWeekday(sched.grid)) sub.push('本班还没有录入课表');
    if (schoolToday === false) sub.push('今天不上课');
    var n = Object.keys(ov).length;
    if (n > 0) sub.push('今天有 ' + n + ' 处临时换课');
    return {
      grid: grid, useB: useB, overrides: ov,
      week: '第 ' + isoWeek(today) + ' 周 · ' + (useB ? '双周' : '单周'),
      today: (today.getMonth() + 1) + ' 月 ' + today.getDate() + ' 日 周' + WEEKCH.charAt(today.getDay()),
      sub: sub.join('　·　'),
    };
  }
  function columnsOf(grid, todayKey) {
    var cols = [];
    for (var k = 1; k <= 7; k++) {
      var col = obj(grid[String(k)]);
      var used = Object.keys(col).some(function (n) { var c = cellOf(col[n]); return c.s || c.t; });
      if (used || String(k) === todayKey) cols.push(String(k));
    }
    return cols;
  }
  // A cell as shown: today's override wins in today's column (null → removed).
  function shownCell(sheet, key, todayKey, period) {
    if (key === todayKey && Object.prototype.hasOwnProperty.call(sheet.overrides, period)) {
      var o = sheet.overrides[period];
      if (o === null) return { removed: true };
      var c = cellOf(o);
      c.swapped = true;
      return c;
    }
    return cellOf(obj(sheet.grid[key])[period]);
  }

  var PURE = { isoWeek: isoWeek, isBWeek: isBWeek, normSchedule: normSchedule, sheetOf: sheetOf, columnsOf: columnsOf, shownCell: shownCell };

  /* ---------- page ---------- */
  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function getJson(path, code) {
    return fetch(path, { cache: 'no-store', headers: { 'X-Class-Code': code } })
      .then(function (r) { return r.json(); })
      .then(function (x) { return x && typeof x === 'object' ? x : {}; }, function () { return {}; });
  }
  function render(sched, schoolToday) {
    var today = new Date(), todayKey = weekdayKey(today);
    var sheet = sheetOf(sched, schoolToday, today);
    $('ttweek').textContent = sheet.week;
    $('tttoday').textContent = sheet.today;
    $('ttsub').textContent = sheet.sub;
    var stage = $('kbstage');
    stage.textContent = '';
    if (!sched || !sched.periods.length || !hasWeekday(sheet.grid)) {
      var box = el('div', 'kbempty');
      box.id = 'kbempty';
      box.appendChild(el('div', 'kbe1', sched && sched.periods.length ? '本班还没有课表' : '本班还没有上下课时间'));
      box.appendChild(el('div', 'kbe2', '在教室大屏或教师端打开「课表与作息」，上传课表或填入作息后，这里就会显示。'));
      stage.appendChild(box);
      return;
    }
    var cols = columnsOf(sheet.grid, todayKey);
    var table = el('table', 'kbtable ttfixed');
    var thead = el('thead'), hr = el('tr', 'kbsticky');
    hr.appendChild(el('th', 'kbph', '节次'));
    cols.forEach(function (k) {
      var th = el('th', k === todayKey ? 'kbtoday' : null, '周' + '一二三四五六日'.charAt(+k - 1));
      hr.appendChild(th);
    });
    thead.appendChild(hr);
    table.appendChild(thead);
    var tbody = el('tbody'), nowMin = today.getHours() * 60 + today.getMinutes(), nowRow = null;
    sched.periods.forEach(function (p) {
      var tr = el('tr');
      var current = schoolToday !== false && nowMin >= p.st && nowMin < p.en;
      if (p.kind && p.kind !== 'class') tr.classList.add('kbrest');
      if (current) { tr.classList.add('kbnow-row'); nowRow = tr; }
      var th = el('th', 'kbph');
      th.appendChild(el('div', 'kbpn', p.name));
      th.appendChild(el('div', 'kbpt', p.start + '–' + p.end));
      tr.appendChild(th);
      cols.forEach(function (k) {
        var td = el('td', 'kbcell');
        if (k === todayKey) { td.classList.add('kbtoday'); if (current) td.classList.add('kbnow'); }
        var c = shownCell(sheet, k, todayKey, p.name);
        if (c.removed) td.appendChild(el('div', 'kbtea', '停上'));
        else if (c.s || c.t) {
          var sub = el('div', 'kbsub', c.swapped ? bidi(c.s) : c.s);
          if (c.swapped) sub.appendChild(el('span', 'kbswap', '调'));
          td.appendChild(sub);
          if (c.t) td.appendChild(el('div', 'kbtea', c.t));
        }
        tr.appendChild(td);
      });
      tbody.appendChild(tr);
    });
    table.appendChild(tbody);
    stage.appendChild(table);
    if (nowRow) stage.scrollTop = Math.max(0, nowRow.offsetTop - (stage.clientHeight || 400) / 3);
  }
  function start() {
    $('ttback').addEventListener('click', function (e) { e.preventDefault(); location.href = './index.html'; });
    if (root.UI && typeof root.UI.applyTheme === 'function') {
      try { root.UI.applyTheme(root.UI.currentTheme()); } catch (e) { /* light */ }
    }
    var b = null;
    try { b = root.BindFlow && root.BindFlow.get ? root.BindFlow.get() : null; } catch (e) { b = null; }
    if (!b || !str(b.id)) {
      $('clazz').textContent = '未绑定班级';
      $('ttsub').textContent = '这台设备还没有绑定班级：请先在大屏上绑定，或回到大屏页面。';
      return;
    }
    var full = str(b.name);
    try { full = root.BindFlow.fullName(b) || full; } catch (e) { /* plain name */ }
    $('clazz').textContent = full;
    var id = encodeURIComponent(str(b.id)), code = str(b.code);
    Promise.all([
      getJson('/api/schedule?class=' + id, code),
      getJson('/api/day?class=' + id + '&date=' + isoDate(new Date()), code),
    ]).then(function (r) {
      var sched = r[0].ok ? normSchedule(r[0]) : null;
      var schoolToday = r[1].schoolToday === false ? false : true;
      var sn = str(obj(r[1].config).schoolName);
      if (sn) $('school').textContent = sn;
      render(sched, schoolToday);
    });
  }
  if (typeof document !== 'undefined') {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  }

  // Guarded export of the pure functions for node tests.
  if (typeof module !== 'undefined' && module.exports) module.exports = PURE;
})(typeof window !== 'undefined' ? window : this);
