'use strict';
// The floating widget's page: the island of lesson components, its reminder
// masks and overlays, and the size loop with the shell. The pure rules come
// first and are exported for node tests; the renderers take their data from
// an injected environment, so the self-test can run them on invented data.
(function (root) {
  /* ================================================================
   * Pure helpers: values, dates, times
   * ================================================================ */
  var WEEKCH = '日一二三四五六';
  var DAY_MS = 86400000;
  var LAYOUT_V = 2;
  var MASK_MS = 3000;
  var REST_KINDS = ['break', 'lunch', 'dinner', 'rest', 'activity'];

  function isObj(v) { return !!v && typeof v === 'object' && !Array.isArray(v); }
  function obj(v) { return isObj(v) ? v : {}; }
  function arr(v) { return Array.isArray(v) ? v : []; }
  function str(v) { return typeof v === 'string' ? v : (typeof v === 'number' && isFinite(v) ? String(v) : ''); }
  function finite(v) { return typeof v === 'number' && isFinite(v); }
  function clamp01(v) { return Math.max(0, Math.min(1, v)); }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  function isoDate(d) { return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()); }
  // YYYY-MM-DD as local midnight, or null unless it is a real calendar date.
  function parseIso(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof s === 'string' ? s : '');
    if (!m) return null;
    var d = new Date(+m[1], +m[2] - 1, +m[3]);
    return d.getFullYear() === +m[1] && d.getMonth() === +m[2] - 1 && d.getDate() === +m[3] ? d : null;
  }
  function midnight(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()); }
  function weekdayKey(d) { var w = d.getDay(); return String(w === 0 ? 7 : w); }
  function isoWeek(date) {
    var d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
    d.setUTCDate(d.getUTCDate() + 4 - (d.getUTCDay() || 7));
    return Math.ceil(((d - new Date(Date.UTC(d.getUTCFullYear(), 0, 1))) / DAY_MS + 1) / 7);
  }
  function mondayOf(d) { var m = midnight(d); m.setDate(m.getDate() - ((m.getDay() + 6) % 7)); return m; }
  // "H:MM" → seconds of the day; an unreadable part counts as 0.
  function toSec(t) {
    var parts = (typeof t === 'string' ? t : '0:0').split(':');
    var h = parseInt(parts[0], 10), m = parseInt(parts[1], 10);
    return ((isFinite(h) ? h : 0) * 60 + (isFinite(m) ? m : 0)) * 60;
  }
  function isLesson(p) { return REST_KINDS.indexOf(p && p.kind) < 0; }
  function hasWeekday(grid) {
    grid = obj(grid);
    for (var k = 1; k <= 7; k++) if (Object.prototype.hasOwnProperty.call(grid, String(k))) return true;
    return false;
  }
  function cellOf(v) { v = obj(v); return { s: str(v.s), t: str(v.t) }; }
  function firstChar(s) { var a = Array.from(str(s)); return a.length ? a[0] : ''; }
  // A server text inside our own text: with right-to-left letters or
  // direction controls it goes between FSI and PDI (its own isolate controls
  // dropped, so it cannot end the isolate early), and our text keeps its order.
  var BIDI_RE = /[\u0590-\u08ff\u200e\u200f\u202a-\u202e\u2066-\u2069\ufb1d-\ufdff\ufe70-\ufefe]|[\ud802\ud803\ud83a\ud83b]/;
  function bidi(s) {
    s = String(s);
    return BIDI_RE.test(s) ? '\u2068' + s.replace(/[\u2066-\u2069]/g, '') + '\u2069' : s;
  }

  // Holidays first, then make-up days, then Monday to Friday.
  function isSchoolDay(d, cal) {
    cal = obj(cal);
    var iso = isoDate(d);
    if (arr(cal.holidays).indexOf(iso) >= 0) return false;
    if (arr(cal.schoolDays).indexOf(iso) >= 0) return true;
    var w = d.getDay();
    return w >= 1 && w <= 5;
  }

  // The anchor's week is an A week; without an anchor even ISO weeks are B.
  function isBWeek(board, d) {
    board = obj(board);
    if (!board.useWeeks) return false;
    var anchor = parseIso(board.weekAnchor);
    if (anchor) {
      var w = Math.round((mondayOf(d) - mondayOf(anchor)) / (7 * DAY_MS));
      return ((w % 2) + 2) % 2 === 1;
    }
    return isoWeek(d) % 2 === 0;
  }

  // Today's effective cells: A or B grid column, then the date's overrides.
  function todayCol(schedule, d) {
    var out = {};
    if (!isObj(schedule) || !isObj(schedule.grid)) return out;
    var board = obj(schedule.board);
    if (board.mode === 'hidden') return out;
    var grid = isBWeek(board, d) && hasWeekday(schedule.gridB) ? schedule.gridB : schedule.grid;
    var col = obj(grid[weekdayKey(d)]);
    Object.keys(col).forEach(function (k) { if (col[k] !== null && col[k] !== undefined) out[k] = cellOf(col[k]); });
    var ov = obj(obj(schedule.overrides)[isoDate(d)]);
    Object.keys(ov).forEach(function (k) {
      if (ov[k] === null) delete out[k];
      else out[k] = cellOf(ov[k]);
    });
    return out;
  }

  function periodsOf(schedule) { return arr(obj(schedule).periods).filter(isObj); }

  // The lesson context at `now` (a Date on the corrected clock).
  function compute(data, now) {
    data = obj(data);
    var day = data.day, schedule = data.schedule;
    var res = { periods: [], cur: null, next: null, col: {}, curCell: null, nextCell: null,
      schoolToday: !(isObj(day) && day.schoolToday === false) };
    var periods = periodsOf(schedule);
    if (!isObj(schedule) || !periods.length) return res;
    res.periods = periods;
    res.col = todayCol(schedule, now);
    var s = now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
    periods.forEach(function (p) {
      var st = toSec(p.start), en = toSec(p.end);
      if (st <= s && s < en) {
        res.cur = { p: p, st: st, en: en, left: en - s, pct: (s - st) / Math.max(1, en - st) };
      } else if (s < st && !res.next && isLesson(p)) {
        res.next = { p: p, st: st, en: en, left: st - s };
      }
    });
    res.curCell = res.cur ? res.col[str(res.cur.p.name)] || null : null;
    res.nextCell = res.next ? res.col[str(res.next.p.name)] || null : null;
    res.nowSec = s;
    return res;
  }

  /* ================================================================
   * Pure helpers: layout model
   * ================================================================ */
  var DEFAULT_LAYOUT = {
    v: 2, scale: 1,
    rows: [{
      align: 'center', height: 40, radius: 12, bgColor: '#000000', bgOpacity: 0.5, opacity: 1, gap: 14,
      islandSeparated: true, fontSecondary: 11.5, fontBody: 15, fontEmphasized: 18, fontLarge: 21,
      components: [
        { type: 'clock', settings: { showSeconds: true } },
        { type: 'sep' },
        { type: 'lesson', settings: { showProgress: true, progressMode: 'left' } },
        { type: 'sep' },
        { type: 'countdown' },
        { type: 'sep' },
        { type: 'next', settings: { showTime: true } },
      ],
    }],
  };

  // A layout is used only from version 2 on and with a list of rows.
  function acceptedLayout(layout) {
    if (!isObj(layout)) return null;
    var v = Number(layout.v === undefined || layout.v === null ? 0 : layout.v);
    return v >= LAYOUT_V && Array.isArray(layout.rows) ? layout : null;
  }
  function positive(v) { return finite(v) && v > 0 ? v : 0; }
  function scaleOf(globalScale, layout) {
    return positive(globalScale) || positive(obj(layout).scale) || 1;
  }
  // Settings over the defaults; null or absent keeps the default.
  function mergeSettings(defaults, settings) {
    var out = {}, s = obj(settings);
    Object.keys(defaults).forEach(function (k) { out[k] = defaults[k]; });
    Object.keys(s).forEach(function (k) { if (s[k] !== null && s[k] !== undefined) out[k] = s[k]; });
    return out;
  }
  function hexA(hex, alpha) {
    var h = String(hex === undefined || hex === null ? '' : hex).replace('#', '');
    if (h.length === 3) h = h.charAt(0) + h.charAt(0) + h.charAt(1) + h.charAt(1) + h.charAt(2) + h.charAt(2);
    var n = parseInt(h, 16);
    if (!isFinite(n)) return 'rgba(0,0,0,' + alpha + ')';
    return 'rgba(' + (Math.floor(n / 65536) % 256) + ',' + (Math.floor(n / 256) % 256) + ',' + (n % 256) + ',' + alpha + ')';
  }
  function bgAlpha(row) { return finite(row.bgOpacity) ? row.bgOpacity : 0.45; }

  /* ================================================================
   * Pure helpers: component texts
   * ================================================================ */
  function clockText(d, showSeconds) {
    return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + (showSeconds ? ':' + pad2(d.getSeconds()) : '');
  }
  function dateText(d) { return (d.getMonth() + 1) + '月' + d.getDate() + '日 周' + WEEKCH.charAt(d.getDay()); }
  function subjectOf(cell) { return cell && str(cell.s) ? str(cell.s) : ''; }

  function lessonView(ctx, set) {
    if (!ctx.schoolToday) return { name: '今日不上课', bar: false, fill: 0, left: '' };
    if (!ctx.cur) return { name: ctx.next ? '即将 ' + bidi(str(ctx.next.p.name)) : '今日课程已结束', bar: false, fill: 0, left: '' };
    var subj = subjectOf(ctx.curCell);
    var left = Math.max(0, Math.floor(ctx.cur.left)), m = Math.floor(left / 60), s = left % 60;
    return {
      name: bidi(str(ctx.cur.p.name)) + (subj ? ' · ' + bidi(subj) : ''),
      bar: !!set.showProgress,
      fill: clamp01(set.progressMode === 'left' ? 1 - ctx.cur.pct : ctx.cur.pct),
      left: set.showProgress ? (m > 0 ? '剩 ' + m + ' 分 ' + pad2(s) + ' 秒' : '剩 ' + s + ' 秒') : '',
    };
  }
  function nextView(ctx, set) {
    if (!ctx.schoolToday || !ctx.next) return { hidden: true, text: '' };
    var subj = subjectOf(ctx.nextCell);
    return { hidden: false, text: bidi(str(ctx.next.p.name)) + (subj ? ' · ' + bidi(subj) : '') + (set.showTime ? '  ' + bidi(str(ctx.next.p.start)) : '') };
  }
  function fmtCountdown(sec) {
    var s = Math.max(0, Math.floor(finite(sec) ? sec : 0));
    var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
    return h > 0 ? h + ':' + pad2(m) + ':' + pad2(r) : Math.floor(s / 60) + ':' + pad2(r);
  }
  function countdownView(ctx, set) {
    var secs, caption;
    if (ctx.cur && isLesson(ctx.cur.p)) { secs = ctx.cur.left; caption = '距下课'; }
    else if (ctx.next) { secs = ctx.next.left; caption = '距 ' + bidi(str(ctx.next.p.name)); }
    else return { hidden: true, caption: '', time: '' };
    return { hidden: false, caption: str(set.caption) || caption, time: fmtCountdown(secs) };
  }
  // {text} alone, or the chips of the day and the break chip.
  function scheduleView(ctx, set, record) {
    if (!ctx.schoolToday) return { text: '今日不上课' };
    if (!ctx.periods.length) {
      var rec = obj(record);
      if (rec.ok === false && str(rec.error)) return { text: str(rec.error) };
      return { text: rec.ok ? '本班未配置作息' : '课表未加载' };
    }
    var now = ctx.nowSec;
    var list = ctx.periods;
    if (set.onlyCurrent && ctx.cur) list = [ctx.cur.p];
    var notDone = function (p) { return toSec(p.end) > now; };
    if (set.hideFinished) list = list.filter(notDone);
    if (set.range === 'rest') {
      list = list.filter(notDone);
      if (!list.length) return { text: '今日课程已结束' };
    }
    var max = finite(set.max) && set.max ? set.max : 12;
    list = list.slice(0, Math.max(1, Math.floor(max)));
    var chips = list.map(function (p) {
      var name = str(p.name), subj = subjectOf(ctx.col[name]);
      var cur = !!ctx.cur && name === str(ctx.cur.p.name);
      var label = set.short ? firstChar(subj) || firstChar(name)
        : set.onlySubject && subj ? subj : subj ? bidi(name) + ' ' + bidi(subj) : name;
      return {
        label: label, title: subj ? bidi(name) + ' ' + bidi(subj) : name, cur: cur,
        done: toSec(p.end) <= now, faded: set.fadeFinished !== false,
        extra: cur && set.countdown ? '剩' + Math.max(0, Math.round(ctx.cur.left / 60)) + '分' : '',
        line: cur && set.showProgress ? clamp01(ctx.cur.pct) : null,
      };
    });
    var brk = !ctx.cur && ctx.next && ctx.next.left >= 60 ? { label: '课间休息', extra: Math.floor(ctx.next.left / 60) + ' 分' } : null;
    return { chips: chips, brk: brk };
  }
  function weatherView(weather, set, base) {
    var w = obj(weather), now = w.now;
    if (!w.ok || !isObj(now)) return { hidden: true, icon: '', text: '' };
    var text = now.temp !== undefined && now.temp !== null && now.temp !== '' ? bidi(str(now.temp)) + '°' : '';
    if (set.showText && str(now.text)) text += ' ' + bidi(str(now.text));
    return { hidden: false, icon: base + '/api/wxicon/' + encodeURIComponent(str(now.icon) || '999') + '.svg', text: text };
  }
  // A date that does not parse hides the day countdown like an empty one.
  function daysView(set, today) {
    var target = parseIso(set.date);
    if (!target) return { hidden: true, name: '', text: '', deg: 0 };
    var days = Math.round((target - midnight(today)) / DAY_MS);
    var done = Math.max(0, Math.min(365, 365 - days));
    return {
      hidden: false, name: str(set.name),
      text: days > 0 ? days + ' 天' : days === 0 ? '就是今天' : '已过 ' + -days + ' 天',
      deg: Math.round(done / 365 * 360),
    };
  }
  function homeworkSubjects(day) {
    var subs = obj(obj(obj(day).day).subjects);
    return Object.keys(subs).filter(function (k) { return arr(obj(subs[k]).entries).length > 0; });
  }
  function homeworkView(day, set) {
    var subs = homeworkSubjects(day);
    if (!subs.length) return { hidden: true, text: '' };
    var max = finite(set.max) && set.max ? Math.max(1, Math.floor(set.max)) : 4;
    return { hidden: false, text: subs.slice(0, max).map(bidi).join('、') + (subs.length > max ? ' 等 ' + subs.length + ' 科' : '') };
  }

  /* ================================================================
   * Pure helpers: reminders
   * ================================================================ */
  // The class's configuration with the device's present overrides on top.
  function effectiveRemind(cls, local) {
    var out = {}, c = obj(cls), l = obj(local);
    Object.keys(c).forEach(function (k) { out[k] = c[k]; });
    Object.keys(l).forEach(function (k) { if (l[k] !== undefined && l[k] !== null) out[k] = l[k]; });
    return out;
  }
  function leadSec(cfg) { var b = Number(cfg.before); return isFinite(b) && b > 0 ? b * 60 : 0; }

  // Reminder items due in this tick, in firing order (fired keys not applied).
  function dueReminders(ctx, cfg, date) {
    var out = [];
    if (ctx.nowSec === undefined) return out;
    var now = ctx.nowSec, lead = leadSec(cfg);
    if (cfg.prepare !== false && ctx.next && lead > 0 && ctx.next.left > 0 && ctx.next.left <= lead) {
      out.push({ key: date + '|pre|' + str(ctx.next.p.name), kind: 'prepare', period: ctx.next.p,
        total: lead, left: ctx.next.left });
    }
    if (cfg.start !== false && ctx.cur && isLesson(ctx.cur.p) && now - ctx.cur.st <= 20) {
      out.push({ key: date + '|start|' + str(ctx.cur.p.name), kind: 'start', period: ctx.cur.p,
        total: 10, left: ctx.cur.en - now });
    }
    var last = null, ended = null;
    ctx.periods.forEach(function (p) {
      if (!isLesson(p)) return;
      var en = toSec(p.end);
      if (!last || en > toSec(last.end)) last = p;
      if (now - en >= 0 && now - en <= 20) ended = p;
    });
    if (ended) {
      if (str(ended.name) === str(last.name) && cfg.after !== false) {
        out.push({ key: date + '|after|' + str(ended.name), kind: 'after', period: ended, total: 30, left: 30 });
      } else if (cfg.end !== false) {
        out.push({ key: date + '|end|' + str(ended.name), kind: 'end', period: ended, total: 10, left: 10 });
      }
    }
    return out;
  }

  // The break after a period and the lesson that follows it.
  function breakInfoAfter(periods, name, col) {
    var info = { name: '课间', minutes: 0, next: null, nextCell: null };
    var i = -1;
    for (var k = 0; k < periods.length; k++) if (str(periods[k].name) === name) { i = k; break; }
    if (i < 0 || i === periods.length - 1) return info;
    var p = periods[i], f = periods[i + 1], next = null;
    if (!isLesson(f)) {
      info.name = str(f.name) || '课间';
      info.minutes = Math.max(0, (toSec(f.end) - toSec(f.start)) / 60);
      for (var j = i + 2; j < periods.length; j++) if (isLesson(periods[j])) { next = periods[j]; break; }
    } else {
      info.minutes = Math.max(0, (toSec(f.start) - toSec(p.end)) / 60);
      next = f;
    }
    if (next) {
      info.next = next;
      info.nextCell = obj(col)[str(next.name)] || null;
    }
    return info;
  }

  // The first lesson of the next school day within two weeks (device clock,
  // plain A grid, no overrides).
  function nextSchoolDayPreview(day, schedule, now) {
    var cal = obj(obj(obj(day).config).calendar);
    var grid = obj(obj(schedule).grid), periods = periodsOf(schedule);
    for (var i = 1; i <= 14; i++) {
      var d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + i);
      if (!isSchoolDay(d, cal)) continue;
      var col = obj(grid[weekdayKey(d)]), head = '下一个上课日 · 周' + WEEKCH.charAt(d.getDay()) + ' · ';
      for (var j = 0; j < periods.length; j++) {
        var subj = subjectOf(col[str(periods[j].name)]);
        if (subj) return head + bidi(str(periods[j].name)) + ' ' + bidi(str(periods[j].start)) + ' · ' + bidi(subj);
      }
      return head + '暂无课表';
    }
    return '';
  }

  function span(p) { return p ? bidi(str(p.start)) + '-' + bidi(str(p.end)) : ''; }

  // Overlay parts of a prepare reminder (also the voice preview and the demonstration).
  function prepareParts(p, cell, left, cfg, rt, subjFallback) {
    return {
      cap: '距上课还剩', num: Math.max(0, Math.round(left)), cap2: '秒', rcap: '下节课是：',
      subj: subjectOf(cell) || (subjFallback ? str(p.name) : ''),
      teacher: cfg.showTeacherName ? str(obj(cell).t) : '',
      time: span(p), note: cfg.voiceAsOverlay && rt ? str(rt.voice) : '',
    };
  }
  function endParts(brk, rt) {
    return { cap: '', num: null, cap2: '', rcap: (rt && str(rt.main)) || '下课', subj: '', teacher: '',
      time: brk && brk.next ? span(brk.next) : '', note: (rt && str(rt.sub)) || '' };
  }
  function afterParts(rt) {
    return { cap: '', num: null, cap2: '', rcap: (rt && str(rt.main)) || '放学了', subj: '', teacher: '',
      time: '', note: (rt && str(rt.sub)) || '' };
  }
  var MASK_DEFAULT = { prepare: '即将上课', start: '上课', end: '课间休息', after: '放学' };

  // Subjects whose non-empty entries differ from the previous day record.
  function changedSubjects(prev, next) {
    var before = obj(obj(obj(prev).day).subjects), now = obj(obj(obj(next).day).subjects);
    return Object.keys(now).filter(function (k) {
      var e = arr(obj(now[k]).entries);
      return e.length > 0 && JSON.stringify(e) !== JSON.stringify(obj(before[k]).entries);
    });
  }
  function newHwText(subjects) {
    return '新作业：' + subjects.slice(0, 6).map(bidi).join('、') + (subjects.length > 6 ? ' 等 ' + subjects.length + ' 科' : '');
  }
  function newHwMs(cfg) {
    var d = finite(cfg.newHwSec) && cfg.newHwSec ? cfg.newHwSec : 15;
    return Math.max(5, d) * 1000;
  }

  /* ================================================================
   * Pure helpers: size reports
   * ================================================================ */
  // What a size report sends now: {w, h} or null (inside the dead band or too soon).
  function sizeToSend(measured, scale, hint, memo, lastSend, now) {
    var w = Math.max(80, Math.ceil(measured.width * scale)), h = Math.max(24, Math.ceil(measured.height * scale));
    if (hint) w = hint;
    var m = /^(\d+(?:\.\d+)?)x(\d+(?:\.\d+)?)$/.exec(memo || '');
    if (m && Math.abs(w - +m[1]) <= 2 && Math.abs(h - +m[2]) <= 2) return null;
    if (lastSend !== null && now - lastSend < 200) return null;
    return { w: w, h: h };
  }
  var PURE = {
    bidi: bidi, isoDate: isoDate, parseIso: parseIso, weekdayKey: weekdayKey, isoWeek: isoWeek, toSec: toSec, isLesson: isLesson,
    isSchoolDay: isSchoolDay, isBWeek: isBWeek, todayCol: todayCol, compute: compute,
    DEFAULT_LAYOUT: DEFAULT_LAYOUT, acceptedLayout: acceptedLayout, scaleOf: scaleOf, mergeSettings: mergeSettings,
    hexA: hexA, clockText: clockText, dateText: dateText, lessonView: lessonView, nextView: nextView,
    fmtCountdown: fmtCountdown, countdownView: countdownView, scheduleView: scheduleView, weatherView: weatherView,
    daysView: daysView, homeworkView: homeworkView, effectiveRemind: effectiveRemind, dueReminders: dueReminders,
    breakInfoAfter: breakInfoAfter, nextSchoolDayPreview: nextSchoolDayPreview, prepareParts: prepareParts,
    MASK_DEFAULT: MASK_DEFAULT, changedSubjects: changedSubjects, newHwText: newHwText, newHwMs: newHwMs, sizeToSend: sizeToSend,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = PURE;
    return;
  }
  if (!root || !root.document) return;

  /* ================================================================
   * Page: shell access, DOM helpers
   * ================================================================ */
  var win = root, doc = root.document;
  var api = win.__TESSLY__ && typeof win.__TESSLY__ === 'object' ? win.__TESSLY__ : null;
  var $ = function (id) { return doc.getElementById(id); };
  var noop = function () {};

  function invoke(name, args) {
    try {
      if (api && typeof api.invoke === 'function') return Promise.resolve(api.invoke(name, args)).catch(noop);
    } catch (e) { /* no shell */ }
    return Promise.resolve();
  }
  function listen(name, fn) {
    try {
      if (!api || typeof api.listen !== 'function') return;
      Promise.resolve(api.listen(name, function (e) {
        try { fn(e ? e.payload : undefined); } catch (x) { /* one bad event */ }
      })).catch(noop);
    } catch (e) { /* no shell */ }
  }
  function rawLog(text) { if (api) invoke('probe_report', { data: text }); }
  function pageLog(text) { rawLog('浮窗：' + text); }

  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function setText(e, t) { if (e.textContent !== t) e.textContent = t; }
  function setHidden(e, h) { if (e.hidden !== h) e.hidden = h; }
  function setStyle(e, prop, v) { if (e.style.getPropertyValue(prop) !== v) e.style.setProperty(prop, v); }
  // A colour from the layout, applied only when the engine reads it as one.
  function cssColor(v) {
    var s = str(v).trim();
    try { return s && win.CSS && CSS.supports('color', s) ? s : ''; } catch (e) { return ''; }
  }
  function px(v) { return v + 'px'; }

  /* ================================================================
   * Page: components
   * ================================================================ */
  // env: {now() → Date on the corrected clock, data: {day, schedule, weather}, base}
  var REG = {
    clock: { label: '时钟', defaults: { showSeconds: true }, make: function (set, env) {
      var e = el('div', 'c c-clock'), digits = el('span', 'digits');
      e.appendChild(digits);
      return { el: e, update: function () { setText(digits, clockText(env.now(), !!set.showSeconds)); } };
    } },
    date: { label: '日期', defaults: {}, make: function (set, env) {
      var e = el('div', 'c c-date'), t = el('span', 't2');
      e.appendChild(t);
      return { el: e, update: function () { setText(t, dateText(env.now())); } };
    } },
    lesson: { label: '当前课程', defaults: { showProgress: false, progressMode: 'left' }, make: function (set) {
      var e = el('div', 'c c-lesson'), name = el('span', 'tb ls-name'), bar = el('span', 'bar'),
        fill = el('span', 'bar-fill'), left = el('span', 't2 num ls-left');
      bar.appendChild(fill);
      e.appendChild(name); e.appendChild(bar); e.appendChild(left);
      return { el: e, update: function (ctx) {
        var v = lessonView(ctx, set);
        setText(name, v.name);
        setHidden(bar, !v.bar);
        // In steps of 1/256 of the bar (under a device pixel): the fill moves,
        // and its transition runs, only when the picture changes.
        if (v.bar) setStyle(fill, 'transform', 'scaleX(' + (Math.round(v.fill * 256) / 256) + ')');
        setText(left, v.left);
        setHidden(left, !v.left);
      } };
    } },
    next: { label: '下一节', defaults: { showTime: true }, make: function (set) {
      var e = el('div', 'c c-next'), t = el('span', 'tb');
      e.appendChild(el('span', 'cap', '下一节'));
      e.appendChild(t);
      return { el: e, update: function (ctx) {
        var v = nextView(ctx, set);
        setHidden(e, v.hidden);
        setText(t, v.text);
      } };
    } },
    countdown: { label: '倒计时（自动）', defaults: { caption: '' }, make: function (set) {
      var e = el('div', 'c c-countdown'), cap = el('span', 'cap'), t = el('span', 'tb num');
      e.appendChild(cap); e.appendChild(t);
      return { el: e, update: function (ctx) {
        var v = countdownView(ctx, set);
        setHidden(e, v.hidden);
        setText(cap, v.caption);
        setText(t, v.time);
      } };
    } },
    schedule: { label: '今日课表', defaults: { range: 'rest', max: 6, short: true, showProgress: true, showTime: false,
      onlySubject: true, onlyCurrent: false, hideFinished: false, fadeFinished: true, countdown: false }, make: function (set, env) {
      var e = el('div', 'c c-sched');
      return { el: e, update: function (ctx) {
        var v = scheduleView(ctx, set, env.data.schedule);
        e.textContent = '';
        if (v.text !== undefined) { e.appendChild(el('span', 't2', v.text)); return; }
        v.chips.forEach(function (c) {
          var chip = el('span', 'chip' + (c.cur ? ' cur' : '') + (c.done && !c.cur ? (c.faded ? ' done' : ' dim') : ''));
          chip.title = c.title;
          chip.appendChild(el('span', 'chip-l', c.label));
          if (c.extra) chip.appendChild(el('span', 'chip-x', c.extra));
          if (c.line !== null) {
            var line = el('span', 'chip-line'), fill = el('span', 'chip-fill');
            fill.style.transform = 'scaleX(' + c.line.toFixed(4) + ')';
            line.appendChild(fill);
            chip.appendChild(line);
          }
          e.appendChild(chip);
        });
        if (v.brk) {
          e.appendChild(el('span', 'chip-sep'));
          var b = el('span', 'chip brk');
          b.appendChild(el('span', 'chip-l', v.brk.label));
          b.appendChild(el('span', 'chip-x', v.brk.extra));
          e.appendChild(b);
        }
      } };
    } },
    weather: { label: '天气', defaults: { showTemp: true, showText: false }, make: function (set, env) {
      var e = el('div', 'c c-weather'), img = el('img', 'wx-ico'), t = el('span', 'tb num');
      img.alt = '';
      e.appendChild(img); e.appendChild(t);
      return { el: e, update: function () {
        var v = weatherView(env.data.weather, set, env.base);
        setHidden(e, v.hidden);
        if (v.icon && img.getAttribute('src') !== v.icon) img.src = v.icon;
        setText(t, v.text);
      } };
    } },
    days: { label: '日期倒计时', defaults: { name: '高考', date: '', ring: true, showName: true, color: '#34c759' }, make: function (set, env) {
      var e = el('div', 'c c-days'), ring = el('span', 'ring'), name = el('span', 'cap'), t = el('span', 'tb num');
      if (set.ring !== false) e.appendChild(ring);
      if (set.showName !== false) e.appendChild(name);
      e.appendChild(t);
      var color = cssColor(set.color) || '#34c759';
      return { el: e, update: function () {
        var v = daysView(set, env.now());
        setHidden(e, v.hidden);
        setText(name, v.name);
        setText(t, v.text);
        setStyle(ring, 'background', 'conic-gradient(' + color + ' 0deg ' + v.deg + 'deg, rgba(255,255,255,.22) ' + v.deg + 'deg 360deg)');
      } };
    } },
    homework: { label: '作业', defaults: { max: 4 }, make: function (set, env) {
      var e = el('div', 'c c-hw'), t = el('span', 't2');
      e.appendChild(el('span', 'cap', '作业'));
      e.appendChild(t);
      return { el: e, update: function () {
        var v = homeworkView(env.data.day, set);
        setHidden(e, v.hidden);
        setText(t, v.text);
      } };
    } },
    text: { label: '文本', defaults: { text: '' }, make: function (set) {
      var e = el('div', 'c c-text'), t = el('span', 'tb', str(set.text));
      e.appendChild(t);
      return { el: e, update: noop };
    } },
    sep: { label: '分隔', defaults: {}, make: function () {
      return { el: el('div', 'c c-sep'), update: noop };
    } },
  };

  function makeComponent(comp, env) {
    var reg = Object.prototype.hasOwnProperty.call(REG, comp.type) ? REG[comp.type] : null;
    if (!reg) return null;
    var built = reg.make(mergeSettings(reg.defaults, comp.settings), env);
    built.type = comp.type;
    return built;
  }
  // A component's text as the self-test reads it: its shown parts, one blank apart.
  function shownText(e) {
    var out = [];
    (function walk(n) {
      if (n.nodeType === 3) { if (n.nodeValue.trim()) out.push(n.nodeValue.trim()); return; }
      if (n.nodeType === 1 && n.hidden) return;
      for (var c = n.firstChild; c; c = c.nextSibling) walk(c);
    })(e);
    return out.join(' ');
  }

  /* ================================================================
   * Page: state
   * ================================================================ */
  var numberOr = function (v, d) { return finite(v) ? v : d; };
  var S = {
    base: typeof win.__API_BASE__ === 'string' ? win.__API_BASE__.replace(/\/+$/, '') : '',
    anim: numberOr(win.__WIDGET_ANIM__, 1),
    dock: Math.max(0, Math.min(5, Math.floor(numberOr(win.__WIDGET_DOCK__, 1)))),
    layout: win.__WIDGET_LAYOUT__,
    local: obj(win.__REMIND_LOCAL__),
    binding: null,
    day: null, schedule: null, weather: null, skew: 0,
    built: [], hwRow: null, hwTimer: 0, hwSeen: false,
    hint: numberOr(Number(win.__WIDGET_WINW__), 0),
    memo: '', placeMemo: '', lastSend: null,
    autoHide: win.__WIDGET_AUTOHIDE__ === true, autoShown: true,
    opacity: 1, fade: win.__WIDGET_FADE__ !== false, faded: false,
    fired: new Set(), maskTimer: 0, overlayTimer: 0, leaveTimer: 0,
    progEnd: 0, progTotal: 0, bar: null, counting: false, reminding: false, demo: false,
  };
  (function () {
    var o = Number(win.__WIDGET_OPACITY__);
    S.opacity = isFinite(o) && o !== 0 ? Math.max(0.3, Math.min(1, o)) : 1;
  })();

  var stage, rowsEl, mask, mkText, overlay, fill;
  var nowDate = function () { return new Date(Date.now() + S.skew); };
  var liveEnv = { now: nowDate, data: S, base: S.base };
  function remindCfg() { return effectiveRemind(obj(S.day).remind, S.local); }
  function scale() { return scaleOf(win.__WIDGET_SCALE__, acceptedLayout(S.layout) || DEFAULT_LAYOUT); }

  /* ================================================================
   * Page: building the island
   * ================================================================ */
  function buildRow(row) {
    var separated = row.islandSeparated !== false;
    var align = row.align === 'left' || row.align === 'right' ? row.align : 'center';
    var r = el('div', 'row al-' + align + (separated ? ' separated' : ''));
    var height = positive(row.height), radius = finite(row.radius) ? row.radius : null;
    if (height) r.style.height = px(height);
    if (radius !== null) r.style.borderRadius = px(radius);
    if (!separated && finite(row.gap)) r.style.gap = px(row.gap);
    if (finite(row.opacity)) r.style.opacity = String(row.opacity);
    var fg = cssColor(row.fg);
    if (fg) r.style.color = fg;
    [['fontSecondary', '--fs2'], ['fontBody', '--fsb'], ['fontEmphasized', '--fse'], ['fontLarge', '--fsl']].forEach(function (f) {
      if (positive(row[f[0]])) r.style.setProperty(f[1], px(row[f[0]]));
    });
    if (positive(row.fontScale)) r.style.setProperty('--k', String(row.fontScale));
    var bg = hexA(str(row.bgColor) || '#000000', bgAlpha(row));
    if (!separated) r.style.background = bg;
    arr(row.components).forEach(function (comp) {
      if (!isObj(comp) || comp.enabled === false) return;
      var c;
      try { c = makeComponent(comp, liveEnv); } catch (e) { c = null; }
      if (!c) return;
      if (separated) {
        var pill = el('div', 'seg' + (c.type === 'sep' ? ' seg-sep' : ''));
        if (c.type !== 'sep') {
          pill.style.background = bg;
          if (radius !== null) pill.style.borderRadius = px(Math.min(radius, (height || 40) / 2));
        }
        pill.appendChild(c.el);
        c.pill = pill;
        r.appendChild(pill);
      } else {
        r.appendChild(c.el);
      }
      S.built.push(c);
    });
    if (S.anim === 2) r.classList.add('enter');
    rowsEl.appendChild(r);
  }

  function buildIsland() {
    rowsEl.textContent = '';
    S.built = [];
    S.hwRow = null;
    clearTimeout(S.hwTimer);
    var layout = acceptedLayout(S.layout) || DEFAULT_LAYOUT;
    stage.style.setProperty('--k', String(scaleOf(win.__WIDGET_SCALE__, layout)));
    layout.rows.forEach(function (row) {
      if (!isObj(row)) return;
      try { buildRow(row); } catch (e) { /* a malformed row is left out */ }
    });
    reportSize();
  }

  function updateComponents(ctx) {
    S.built.forEach(function (c) {
      try { c.update(ctx); } catch (e) { /* the others still run */ }
      if (c.pill && c.type !== 'sep') setHidden(c.pill, c.el.hidden || c.el.textContent.trim() === '');
    });
  }

  /* ================================================================
   * Page: size reports, auto-hide, opacity
   * ================================================================ */
  // Where the window is: its screen, scale and position. When it changed since
  // the last report (another monitor, a new scale, a window dragged away) the
  // same size is reported again, so the shell sizes and docks the window anew.
  function placeKey() {
    var sc = win.screen || {};
    return [sc.width, sc.height, sc.availLeft, sc.availTop, win.devicePixelRatio, win.screenX, win.screenY].join(',');
  }

  function reportSize() {
    if (!api || !rowsEl) return;
    var r = rowsEl.getBoundingClientRect();
    var place = placeKey();
    var size = sizeToSend(r, scale(), S.hint, place === S.placeMemo ? S.memo : '', S.lastSend, Date.now());
    if (!size) return;
    S.lastSend = Date.now();
    S.memo = size.w + 'x' + size.h;
    S.placeMemo = place;
    invoke('client_action', { action: 'widget_resize', value: { width: size.w, height: size.h } });
  }

  function autoHideStep(ctx) {
    var inLesson = !!ctx.cur && isLesson(ctx.cur.p);
    var wanted = !(S.autoHide && inLesson);
    if (wanted === S.autoShown) return;
    S.autoShown = wanted;
    invoke('client_action', { action: 'widget_show', value: wanted });
    pageLog('上课自动隐藏 -> ' + (wanted ? '显示' : '收起'));
  }

  function paint() { rowsEl.style.opacity = String(S.faded ? Math.min(S.opacity, 0.15) : S.opacity); }

  /* ================================================================
   * Page: masks and overlays
   * ================================================================ */
  function setReminding(on) {
    if (S.reminding === on) return;
    S.reminding = on;
    doc.body.classList.toggle('reminding', on);
  }
  function restartAnim(e, cls) {
    e.classList.remove(cls);
    void e.offsetWidth;
    e.classList.add(cls);
  }
  function clearTimers() {
    clearTimeout(S.maskTimer);
    clearTimeout(S.overlayTimer);
    S.maskTimer = S.overlayTimer = 0;
  }
  function showMask(text) {
    setReminding(true);
    reportSize();
    text = str(text);
    mkText.textContent = text;
    rawLog('遮罩文字=[' + text + '] 长度=' + Array.from(text).length);
    clearTimeout(S.leaveTimer);
    mask.classList.remove('leaving');
    mask.hidden = false;
    restartAnim(mask, 'enter');
    overlay.hidden = true;
  }
  function showOverlay(parts, total, left) {
    setReminding(true);
    reportSize();
    clearTimeout(S.leaveTimer);
    if (S.anim === 2 && !mask.hidden) {
      mask.classList.add('leaving');
      S.leaveTimer = setTimeout(function () { mask.hidden = true; mask.classList.remove('leaving'); }, 220);
    } else {
      mask.hidden = true;
    }
    $('ov-cap').textContent = str(parts.cap);
    $('ov-num').textContent = parts.num === null || parts.num === undefined ? '' : str(parts.num);
    $('ov-cap2').textContent = str(parts.cap2);
    $('ov-r-cap').textContent = str(parts.rcap);
    $('ov-subj').textContent = str(parts.subj);
    $('ov-tea').textContent = str(parts.teacher);
    $('ov-tea').hidden = !str(parts.teacher);
    $('ov-time').textContent = str(parts.time);
    $('ov-note').textContent = str(parts.note);
    overlay.hidden = false;
    restartAnim(overlay, 'enter');
    S.counting = !!str(parts.cap);
    S.progTotal = Math.max(1000, total * 1000);
    S.progEnd = Date.now() + left * 1000;
    setFill(left * 1000 / S.progTotal);
  }
  // The progress line moves only when its length in device pixels changes
  // (QvlBarFill): a long countdown would otherwise run its one-second
  // transition every second for less than a pixel.
  function setFill(f) {
    if (!S.bar) S.bar = win.QvlBarFill();
    var track = parseFloat(win.getComputedStyle(fill.parentNode).width), ratio = win.devicePixelRatio || 1;
    var share = S.bar.next(f, track, ratio);
    if (share !== null) fill.style.transform = 'scaleX(' + share.toFixed(6) + ')';
  }
  function hideAll() {
    clearTimeout(S.leaveTimer);
    mask.hidden = true;
    mask.classList.remove('leaving');
    overlay.hidden = true;
    S.progEnd = 0;
    S.progTotal = 0;
    setReminding(false);
    reportSize();
  }
  function progressStep() {
    if (overlay.hidden || !S.progEnd) return;
    var ms = Math.max(0, S.progEnd - Date.now());
    setFill(ms / S.progTotal);
    var sec = Math.round(ms / 1000);
    if (S.counting) $('ov-num').textContent = String(sec);
    if (sec <= 0 && mask.hidden) hideAll();
  }
  function maskDelay() { return S.anim === 0 ? 0 : MASK_MS; }

  function texts(kind, rtCtx, cfg) {
    try { return typeof win.QvlRemindText === 'function' ? win.QvlRemindText(kind, rtCtx, cfg) || null : null; } catch (e) { return null; }
  }

  function showItem(it, ctx, cfg) {
    var name = str(it.period.name);
    var cell = (it.kind === 'prepare' ? ctx.nextCell : ctx.col[name]) || {};
    var brk = it.kind === 'end' ? breakInfoAfter(ctx.periods, name, ctx.col) : null;
    var preview = it.kind === 'after' ? nextSchoolDayPreview(S.day, S.schedule, new Date()) : '';
    var rt = texts(it.kind, {
      period: it.period, cell: cell, leftSec: it.left,
      next: brk && brk.next ? brk.next : ctx.next ? ctx.next.p : null,
      nextCell: brk && brk.next ? brk.nextCell : ctx.nextCell,
      breakName: brk ? brk.name : '', breakMin: brk ? brk.minutes : 0, afterNext: preview,
    }, cfg);
    var maskText = (rt && str(rt.mask)) || MASK_DEFAULT[it.kind];
    clearTimers();
    showMask(maskText);
    if (it.kind === 'start') {
      S.maskTimer = setTimeout(hideAll, MASK_MS);
      return;
    }
    var parts = it.kind === 'prepare' ? prepareParts(it.period, cell, it.left, cfg, rt, false)
      : it.kind === 'end' ? endParts(brk, rt) : afterParts(rt);
    var hold = it.kind === 'after' ? 30000 : it.kind === 'prepare' ? Math.max(4000, it.left * 1000) : 10000;
    S.maskTimer = setTimeout(function () {
      showOverlay(parts, Math.max(1, it.total), Math.max(0, it.left));
      clearTimeout(S.overlayTimer);
      S.overlayTimer = setTimeout(hideAll, hold);
    }, maskDelay());
  }

  function reminderStep(ctx) {
    var cfg = remindCfg();
    if (cfg.enabled === false || !ctx.schoolToday) return;
    dueReminders(ctx, cfg, isoDate(nowDate())).forEach(function (it) {
      if (S.fired.has(it.key)) return;
      S.fired.add(it.key);
      showItem(it, ctx, cfg);
    });
  }

  /* ================================================================
   * Page: new-homework note, demonstration, voice preview
   * ================================================================ */
  function removeHwRow() {
    clearTimeout(S.hwTimer);
    if (S.hwRow && S.hwRow.parentNode) S.hwRow.parentNode.removeChild(S.hwRow);
    S.hwRow = null;
  }
  function newHomeworkCheck(prev, next) {
    if (!S.hwSeen) { S.hwSeen = true; return; }
    var cfg = remindCfg();
    if (cfg.newHwMode !== undefined && cfg.newHwMode !== null && cfg.newHwMode !== 'island') return;
    var changed = changedSubjects(prev, next);
    if (!changed.length) return;
    removeHwRow();
    var r = el('div', 'row al-center separated hw-row'), pill = el('div', 'seg seg-hw');
    pill.appendChild(el('span', 'hw-dot'));
    pill.appendChild(el('span', 'tb', newHwText(changed)));
    r.appendChild(pill);
    rowsEl.appendChild(r);
    S.hwRow = r;
    reportSize();
    S.hwTimer = setTimeout(function () { removeHwRow(); reportSize(); }, newHwMs(cfg));
  }

  var SAMPLE_P1 = { name: '第1节', start: '08:00', end: '08:40', kind: 'class' };
  var SAMPLE_LAST = { name: '第8节', start: '16:00', end: '16:40', kind: 'class' };

  function runDemo() {
    if (S.demo) return;
    S.demo = true;
    pageLog('测试提醒流程：四步演示开始（与大屏同步，每步 6 秒）');
    var ctx = compute(S, nowDate()), cfg = remindCfg();
    var periods = ctx.periods, p1 = null;
    for (var i = 0; i < periods.length; i++) if (isLesson(periods[i])) { p1 = periods[i]; break; }
    p1 = p1 || SAMPLE_P1;
    var last = periods.length ? periods[periods.length - 1] : SAMPLE_LAST;
    var cell = ctx.col[str(p1.name)] || { s: '语文', t: '老师' };
    var brk = breakInfoAfter(periods, str(p1.name), ctx.col);
    var preview = nextSchoolDayPreview(S.day, S.schedule, new Date());
    var rtPre = texts('prepare', { period: p1, cell: cell, leftSec: 45, next: p1, nextCell: cell }, cfg);
    var rtStart = texts('start', { period: p1, cell: cell }, cfg);
    var rtEnd = texts('end', { period: p1, cell: cell, next: brk.next, nextCell: brk.nextCell,
      breakName: brk.name, breakMin: brk.minutes }, cfg);
    var rtAfter = texts('after', { period: last, cell: {}, afterNext: preview }, cfg);
    var y = maskDelay();
    var maskStep = function (rt, kind) { clearTimers(); showMask((rt && str(rt.mask)) || MASK_DEFAULT[kind]); };
    var at = function (sec, fn) { setTimeout(fn, sec * 1000); };
    var done = function () { S.demo = false; };

    maskStep(rtPre, 'prepare');
    setTimeout(function () { showOverlay(prepareParts(p1, cell, 45, cfg, rtPre, false), 45, 45); }, y);
    at(6, function () { maskStep(rtStart, 'start'); S.maskTimer = setTimeout(hideAll, y || MASK_MS); });
    at(12, function () {
      maskStep(rtEnd, 'end');
      setTimeout(function () {
        showOverlay(endParts(brk, rtEnd), 5, 5);
        S.overlayTimer = setTimeout(hideAll, 5000);
      }, y);
    });
    at(18, function () {
      maskStep(rtAfter, 'after');
      setTimeout(function () {
        showOverlay(afterParts(rtAfter), 30, 30);
        S.overlayTimer = setTimeout(function () { hideAll(); done(); }, 30000);
      }, y);
    });
    at(55, done);
  }

  function voicePreview() {
    clearTimers();
    var ctx = compute(S, nowDate()), cfg = remindCfg();
    var target = null;
    if (ctx.next) target = { p: ctx.next.p, left: ctx.next.left, cell: ctx.nextCell };
    else if (ctx.cur) target = { p: ctx.cur.p, left: ctx.cur.left, cell: ctx.curCell };
    else {
      var lessons = ctx.periods.filter(isLesson);
      if (lessons.length) {
        var p = lessons[lessons.length - 1];
        target = { p: p, left: 0, cell: ctx.col[str(p.name)] || null };
      }
    }
    if (!target) {
      showMask('即将上课');
      S.maskTimer = setTimeout(hideAll, MASK_MS);
      return;
    }
    var left = Math.max(0, Math.round(target.left)), cell = target.cell || {};
    var rt = texts('prepare', { period: target.p, cell: cell, leftSec: left, next: target.p, nextCell: cell }, cfg);
    showMask((rt && str(rt.mask)) || '即将上课');
    rawLog('岛上文案：' + (rt ? str(rt.main) : '') + ' | ' + (rt ? str(rt.sub) : ''));
    var l = left || 30;
    S.maskTimer = setTimeout(function () {
      showOverlay(prepareParts(target.p, cell, l, cfg, rt, true), Math.max(5, l), l);
      S.overlayTimer = setTimeout(function () {
        showMask('上课');
        S.maskTimer = setTimeout(hideAll, MASK_MS);
      }, Math.max(5000, l * 1000));
    }, maskDelay());
  }

  /* ================================================================
   * Page: data and the tick
   * ================================================================ */
  // Every request gives up after 15 s, body included, and then fails the way
  // a network failure does: a stalled reply must not hold a refresh forever.
  var REQUEST_MS = 15000;
  function getJson(path) {
    var headers = {};
    if (S.binding.code) headers['X-Class-Code'] = str(S.binding.code);
    var ctl = typeof AbortController === 'function' ? new AbortController() : null, timer = 0;
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        if (ctl) ctl.abort();
        reject(new TypeError('网络不可用'));
      }, REQUEST_MS);
    });
    var req = fetch(S.base + path, { cache: 'no-store', headers: headers, signal: ctl ? ctl.signal : undefined })
      .then(function (r) { return r.json(); });
    return Promise.race([req, late]).then(function (v) { clearTimeout(timer); return v; },
      function (e) { clearTimeout(timer); throw e; });
  }
  function refresh() {
    if (!S.binding) return;
    var id = encodeURIComponent(str(S.binding.id));
    var t0 = Date.now(), arrived = 0, rtt = 0;
    var dayReq = getJson('/api/day?class=' + id + '&date=' + isoDate(nowDate())).then(function (r) {
      arrived = Date.now();
      rtt = arrived - t0;
      return r;
    });
    Promise.all([dayReq, getJson('/api/schedule?class=' + id)]).then(function (replies) {
      var d = replies[0], s = replies[1];
      var dv = isObj(d) ? d.ok : undefined, sv = isObj(s) ? s : {};
      pageLog('拉取：day.ok=' + String(dv) + ' sch.ok=' + String(sv.ok) + ' periods=' + arr(sv.periods).length +
        (sv.error ? ' error=' + String(sv.error) : ''));
      // The day reply's own round trip, so a slow schedule reply cannot skew the clock.
      if (isObj(d) && d.serverNow && isFinite(Number(d.serverNow))) S.skew = Number(d.serverNow) + rtt / 2 - arrived;
      var prev = S.day;
      S.day = d === null || d === undefined ? null : d;
      S.schedule = s === null || s === undefined ? null : s;
      try { newHomeworkCheck(prev, S.day); } catch (e) { /* the tick still runs */ }
      tick();
    }, function (err) {
      pageLog('拉取失败：' + (err && err.message ? err.message : String(err)));
    });
  }
  function refreshWeather() {
    if (!S.binding) return Promise.resolve();
    return getJson('/api/weather?class=' + encodeURIComponent(str(S.binding.id)) + '&geo=1').then(function (r) {
      S.weather = r === null || r === undefined ? { ok: false } : r;
    }, function () { S.weather = { ok: false }; });
  }

  function tick() {
    var ctx = compute(S, nowDate());
    [autoHideStep, progressStep, updateComponents, reportSize, reminderStep].forEach(function (step) {
      try { step(ctx); } catch (e) { /* the next step still runs */ }
    });
  }

  function readBinding() {
    var keys = ['hwBindV2', 'hwBind'];
    for (var i = 0; i < keys.length; i++) {
      try {
        var b = JSON.parse(win.localStorage.getItem(keys[i]));
        if (isObj(b) && b.id) return b;
      } catch (e) { /* unreadable: try the next */ }
    }
    return null;
  }

  /* ================================================================
   * Page: self-test for the shell's probe
   * ================================================================ */
  function selftest() {
    var root = doc.documentElement;
    root.classList.add('selftest');
    try {
      return selftestRecord();
    } catch (e) {
      return { error: e && e.message ? e.message : String(e) };
    } finally {
      clearTimers();
      hideAll();
      root.classList.remove('selftest');
    }
  }
  function selftestRecord() {
    var today = nowDate();
    var at = function (h, m, s) { return new Date(today.getFullYear(), today.getMonth(), today.getDate(), h, m, s || 0); };
    var periods = [
      { name: '第1节', start: '08:00', end: '08:40', kind: 'class' },
      { name: '第2节', start: '08:50', end: '09:30', kind: 'class' },
      { name: '第3节', start: '09:40', end: '10:20', kind: 'class' },
    ];
    var col = {};
    col[weekdayKey(today)] = { 第1节: { s: '语文', t: '王老师' }, 第2节: { s: '数学', t: '李老师' }, 第3节: { s: '英语', t: '张老师' } };
    var data = { day: { ok: true, schoolToday: true }, schedule: { ok: true, periods: periods, grid: col }, weather: null };
    var env = { now: function () { return at(9, 5, 0); }, data: data, base: S.base };
    var ctx = compute(data, at(9, 5, 0));
    var box = el('div', 'row separated st-box');
    stage.appendChild(box);
    var probe = function (type, settings, c) {
      var built = makeComponent({ type: type, settings: settings }, env);
      box.appendChild(built.el);
      built.update(c || ctx);
      var rec = { text: shownText(built.el).slice(0, 40), chips: built.el.querySelectorAll('.chip').length,
        bars: built.el.querySelectorAll('.chip-line').length };
      box.removeChild(built.el);
      return rec;
    };
    var rect = function (e) { return e.getBoundingClientRect(); };
    var cs = function (e) { return getComputedStyle(e); };
    var out = {};
    try {
      showMask('即将上课');
      out.mk = { text: mkText.textContent, w: Math.round(rect(mkText).width), h: Math.round(rect(mkText).height),
        font: cs(mkText).fontFamily.slice(0, 24), mask: mask.textContent.trim() };
      hideAll();

      out.schedule = probe('schedule', { range: 'all', max: 12, showProgress: true, onlySubject: true });
      out.lesson = probe('lesson', { showProgress: true, progressMode: 'left' });
      out.next = probe('next', { showTime: true });
      out.days = probe('days', { name: '高考', date: '2027-06-07', ring: true });
      out.countdown = probe('countdown', { target: 'end' });
      out.scheduleRest = { chips: probe('schedule', { range: 'rest', max: 12 }).chips };
      var ended = compute(data, at(23, 0, 0));
      var sEnded = probe('schedule', { range: 'rest', max: 6 }, ended);
      out.scheduleEnded = { chips: sEnded.chips, text: sEnded.text.slice(0, 20) };

      showMask('即将上课');
      var firstRow = rowsEl.querySelector('.row');
      out.remind = { winW: win.innerWidth, rowW: firstRow ? Math.round(rect(firstRow).width) : 0,
        maskW: Math.round(rect(mask).width), targetW: S.memo, maskBg: cs(mask).backgroundColor,
        maskColor: cs(mask).color, radiusTop: cs(mask).borderTopLeftRadius,
        radiusBottom: cs(mask).borderBottomLeftRadius, stageW: Math.round(rect(stage).width) };
      hideAll();

      var sampleParts = prepareParts({ name: '第4节', start: '10:40', end: '11:20' }, { s: '语文', t: '王老师' }, 30,
        { showTeacherName: true }, null, false);
      showOverlay(sampleParts, 30, 30);
      var w0 = rect(fill).width, t0 = $('ov-num').textContent;
      S.progEnd = Date.now() + 15000;
      tick();
      out.prog = { width0: Math.round(w0), width15: Math.round(rect(fill).width), text0: t0, text15: $('ov-num').textContent };

      hideAll();
      showOverlay(sampleParts, 30, 30);
      var l = overlay.querySelector('.ov-l'), r = overlay.querySelector('.ov-r');
      out.cols = { leftX: Math.round(rect(l).left), rightX: Math.round(rect(r).right), winW: win.innerWidth,
        leftText: shownText(l).slice(0, 16), rightText: shownText(r).slice(0, 24), teaHidden: $('ov-tea').hidden };
      hideAll();

      var rec = function (subjects) { return { day: { subjects: subjects } }; };
      var yw = { entries: [{ x: '背诵' }] };
      out.hwDiff = {
        新增数学: changedSubjects(rec({ 语文: yw }), rec({ 语文: yw, 数学: { entries: [{ x: 'P12' }] } })),
        语文改内容: changedSubjects(rec({ 语文: yw }), rec({ 语文: { entries: [{ x: '默写' }] } })),
        没变: changedSubjects(rec({ 语文: yw }), rec({ 语文: { entries: [{ x: '背诵' }] } })),
      };

      showMask('即将上课');
      out.mkMeasure = { text: mkText.textContent, w: Math.round(rect(mkText).width), h: Math.round(rect(mkText).height),
        font: cs(mkText).fontFamily.slice(0, 22), color: cs(mkText).color };
      hideAll();

      var cd = function (cur, next) {
        var c = { periods: [], cur: cur, next: next, col: {}, schoolToday: true };
        return probe('countdown', {}, c).text;
      };
      out.cdAuto = {
        上课中: cd({ p: { name: '第3节', kind: 'class' }, left: 754, pct: 0.5 }, null),
        课间: cd({ p: { name: '课间', kind: 'break' }, left: 300, pct: 0.5 }, { p: { name: '第4节', kind: 'class' }, left: 300 }),
        午休: cd({ p: { name: '午休', kind: 'lunch' }, left: 900, pct: 0.5 }, { p: { name: '第6节', kind: 'class' }, left: 900 }),
      };

      showOverlay(sampleParts, 30, 0);
      S.progEnd = Date.now() - 1000;
      showMask('上课');
      tick();
      out.raceGuard = { maskVisible: !mask.hidden, ovHidden: overlay.hidden };
      clearTimers();
      hideAll();
    } finally {
      stage.removeChild(box);
    }
    out.afterEnd = { rowsDisplay: cs(rowsEl).display, stageH: Math.round(rect(stage).height),
      overlayHidden: overlay.hidden, rowsChildren: rowsEl.children.length };
    return out;
  }

  /* ================================================================
   * Page: start
   * ================================================================ */
  function start() {
    stage = $('stage'); rowsEl = $('rows'); mask = $('mask'); mkText = $('mk-text'); overlay = $('overlay'); fill = $('ov-fill');
    var body = doc.body;
    body.classList.add(S.dock <= 2 ? 'dock-top' : 'dock-bottom');
    body.classList.add(['dock-left', 'dock-center', 'dock-right'][S.dock % 3]);
    doc.documentElement.setAttribute('data-anim', String(S.anim));
    paint();

    listen('client://widget-opacity', function (v) {
      if (!finite(v)) return;
      S.opacity = Math.max(0.3, Math.min(1, v));
      paint();
    });
    listen('client://widget-fade', function (v) { S.fade = v !== false; });
    listen('client://widget-autohide', function (v) {
      S.autoHide = v === true;
      if (!S.autoHide && !S.autoShown) {
        S.autoShown = true;
        invoke('client_action', { action: 'widget_show', value: true });
      }
    });
    doc.documentElement.addEventListener('mouseenter', function () {
      if (S.fade) { S.faded = true; paint(); }
    });
    doc.documentElement.addEventListener('mouseleave', function () { S.faded = false; paint(); });
    body.addEventListener('mousedown', function (e) {
      if (e.button !== 0 || !api || !isObj(api.window) || typeof api.window.startDragging !== 'function') return;
      try { Promise.resolve(api.window.startDragging()).catch(noop); } catch (x) { /* no drag */ }
    });
    win.__WIDGET_SELFTEST__ = selftest;

    S.binding = readBinding();
    if (!S.binding) {
      $('hint').hidden = false;
      return;
    }
    listen('client://remind-flow-test', runDemo);
    listen('client://test-remind', voicePreview);
    listen('client://clear-reminders', function () { clearTimers(); hideAll(); });
    listen('client://widget-layout', function (v) {
      if (isObj(v) && 'rows' in v) S.layout = v;
      S.memo = '';
      buildIsland();
      tick();
    });
    listen('client://winw', function (v) {
      var n = Number(v);
      S.hint = v !== null && isFinite(n) ? n : 0;
      // The memo stays: only a new width is worth a report (the dead band
      // sees it). Forgetting it here answered every echo with a request, once
      // a second for as long as the client ran.
      reportSize();
    });
    listen('client://anim', function (v) {
      var n = Number(v);
      S.anim = v !== null && isFinite(n) ? n : 1;
      doc.documentElement.setAttribute('data-anim', String(S.anim));
    });

    buildIsland();
    refreshWeather();
    refresh();
    tick();
    setInterval(tick, 1000);
    setInterval(refresh, 60000);
    setInterval(function () { refreshWeather().then(tick); }, 600000);
    doc.addEventListener('visibilitychange', function () { if (doc.visibilityState === 'visible') tick(); });
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})(typeof window !== 'undefined' ? window : this);
