'use strict';
// The classroom board: day homework, info band and timetable views, lesson
// reminders, change feed and weather. One script in sections; the pure
// functions at the top carry the rules and are exported for node tests.
/* global QvlPage */
(function (root) {
  /* ================================================================
   * Pure helpers: values, dates, times
   * ================================================================ */
  var WEEKCH = '日一二三四五六';
  var DAY_MS = 86400000;

  function obj(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function arr(v) { return Array.isArray(v) ? v : []; }
  function str(v) { return typeof v === 'string' ? v : (typeof v === 'number' && isFinite(v) ? String(v) : ''); }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  // Server texts inside our own text: the one rule of apibase.js, loaded first.
  var bidi = QvlPage.bidi;
  function isoDate(d) { return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()); }
  // YYYY-MM-DD as local midnight, or null unless it is a real calendar date.
  function parseIso(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof s === 'string' ? s : '');
    if (!m) return null;
    var d = new Date(+m[1], +m[2] - 1, +m[3]);
    return d.getFullYear() === +m[1] && d.getMonth() === +m[2] - 1 && d.getDate() === +m[3] ? d : null;
  }
  function hhmm(d) { return pad2(d.getHours()) + ':' + pad2(d.getMinutes()); }
  function hhmmss(d) { return hhmm(d) + ':' + pad2(d.getSeconds()); }
  // "H:MM" or "HH:MM" → minutes since midnight, NaN when unreadable.
  function toMin(t) {
    var m = /^(\d{1,2}):(\d{2})$/.exec(typeof t === 'string' ? t.trim() : '');
    if (!m || +m[1] > 24 || +m[2] > 59) return NaN;
    return +m[1] * 60 + +m[2];
  }
  function fmtMin(min) { return pad2(Math.floor(min / 60)) + ':' + pad2(min % 60); }
  function weekdayKey(d) { var w = d.getDay(); return String(w === 0 ? 7 : w); }
  function weekChar(d) { return WEEKCH.charAt(d.getDay()); }
  function mdText(d) { return (d.getMonth() + 1) + '月' + d.getDate() + '日'; }
  function mdYearText(d, curYear) { return (d.getFullYear() !== curYear ? d.getFullYear() + '年' : '') + mdText(d); }
  function ckdateText(d) { return d.getFullYear() + ' 年 ' + (d.getMonth() + 1) + ' 月 ' + pad2(d.getDate()) + ' 日'; }
  function titleLine(dateStr, period) {
    var d = parseIso(dateStr);
    var t = d ? mdText(d) + ' 星期' + weekChar(d) : dateStr;
    var p = period && typeof period === 'object' ? period : null;
    if (p && Number(p.days) > 1 && str(p.title)) t += ' · ' + bidi(str(p.title));
    return t;
  }
  function isoWeek(date) {
    var d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
    var day = d.getUTCDay() || 7;
    d.setUTCDate(d.getUTCDate() + 4 - day);
    var y0 = new Date(Date.UTC(d.getUTCFullYear(), 0, 1));
    return Math.ceil(((d - y0) / DAY_MS + 1) / 7);
  }
  function mondayOf(d) { var m = new Date(d.getFullYear(), d.getMonth(), d.getDate()); m.setDate(m.getDate() - ((m.getDay() + 6) % 7)); return m; }
  function inList(list, v) { return arr(list).indexOf(v) >= 0; }
  // Holidays first, then make-up days, then Monday to Friday.
  function isSchoolDay(d, cal) {
    cal = obj(cal);
    var iso = isoDate(d);
    if (inList(cal.holidays, iso)) return false;
    if (inList(cal.schoolDays, iso)) return true;
    var w = d.getDay();
    return w >= 1 && w <= 5;
  }

  /* ================================================================
   * Pure helpers: timetable
   * ================================================================ */
  var REST_KINDS = ['break', 'lunch', 'dinner', 'rest', 'activity'];
  function isLesson(p) { return REST_KINDS.indexOf(p && p.kind) < 0; }
  function hasWeekday(grid) {
    grid = obj(grid);
    for (var k = 1; k <= 7; k++) if (Object.prototype.hasOwnProperty.call(grid, String(k))) return true;
    return false;
  }
  function cellOf(v) { v = obj(v); return { s: str(v.s), t: str(v.t) }; }
  // A schedule reply as the board keeps it; unreadable periods are left out.
  function normSchedule(reply) {
    reply = obj(reply);
    var periods = [];
    arr(reply.periods).forEach(function (p) {
      p = obj(p);
      var st = toMin(p.start), en = toMin(p.end);
      if (!str(p.name) || isNaN(st) || isNaN(en)) return;
      var q = { name: str(p.name), start: fmtMin(st), end: fmtMin(en), st: st, en: en };
      if (str(p.kind)) q.kind = str(p.kind);
      periods.push(q);
    });
    return { periods: periods, grid: obj(reply.grid), gridB: obj(reply.gridB), overrides: obj(reply.overrides), board: obj(reply.board) };
  }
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
  function usesGridB(sched, d) { return !!sched && isBWeek(sched.board, d) && hasWeekday(sched.gridB); }
  // period name → {s, t} for date d: A or B grid, then that date's overrides.
  function effectiveCells(sched, d) {
    var out = {};
    if (!sched || obj(sched.board).mode === 'hidden') return out;
    var col = obj(obj(usesGridB(sched, d) ? sched.gridB : sched.grid)[weekdayKey(d)]);
    Object.keys(col).forEach(function (k) { out[k] = cellOf(col[k]); });
    var ov = obj(obj(sched.overrides)[isoDate(d)]);
    Object.keys(ov).forEach(function (k) {
      if (ov[k] === null) delete out[k];
      else out[k] = cellOf(ov[k]);
    });
    return out;
  }
  function currentNext(sched, nowMin) {
    if (!sched || !sched.periods.length || !hasWeekday(sched.grid)) return null;
    var cur = null, next = null;
    sched.periods.forEach(function (p) {
      if (p.st <= nowMin && nowMin < p.en) cur = p;
      if (!next && nowMin < p.st) next = p;
    });
    return { cur: cur, next: next };
  }
  // First lesson of the next school day within two weeks (device clock).
  function nextSchoolDayFirst(sched, cal, nowMs) {
    if (!sched) return null;
    for (var i = 1; i <= 14; i++) {
      var d = new Date(nowMs + i * DAY_MS);
      if (!isSchoolDay(d, cal)) continue;
      var col = obj(obj(sched.grid)[weekdayKey(d)]);
      for (var j = 0; j < sched.periods.length; j++) {
        var p = sched.periods[j], c = cellOf(col[p.name]);
        if (c.s) return { date: isoDate(d), day: '周' + weekChar(d), text: bidi(p.name) + ' ' + p.start + ' · ' + bidi(c.s) };
      }
      return { date: isoDate(d), day: '周' + weekChar(d), text: '暂无课表' };
    }
    return null;
  }
  function fmtMinutes(m) {
    m = Math.max(0, Math.round(m));
    if (m >= 60) {
      var h = m / 60;
      return (h >= 10 ? Math.round(h) : Math.round(h * 10) / 10) + ' 小时';
    }
    return m + ' 分钟';
  }
  function restText(secLeft) {
    secLeft = Math.round(secLeft);
    if (secLeft <= 60) {
      var s = Math.max(0, secLeft);
      return '距离下课还有 ' + pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
    }
    return '距离下课还有 ' + fmtMinutes(secLeft / 60);
  }
  function bandStructureKey(o) {
    return [o.mode || 'full', o.date, o.wk, o.schoolToday === false ? 'off' : 'on',
      o.cur ? o.cur.name + o.cur.st : '-', o.next ? o.next.name + o.next.st : '-',
      o.curCell ? o.curCell.s + o.curCell.t : '', o.nextCell ? o.nextCell.s : ''].join('|');
  }
  function countdownDays(dateStr, today) {
    var d = parseIso(dateStr);
    if (!d) return null;
    return Math.round((d - new Date(today.getFullYear(), today.getMonth(), today.getDate())) / DAY_MS);
  }
  // The class picture: a bare "/" path comes from the server, not the local origin.
  function pictureUrl(path, ttT, base, nowMs) {
    var url = str(path);
    if (url.charAt(0) === '/' && url.charAt(1) !== '/') url = String(base || '').replace(/\/+$/, '') + url;
    var v = ttT !== undefined && ttT !== null && str(ttT) !== '' ? str(ttT) : String(nowMs);
    return url + (url.indexOf('?') >= 0 ? '&v=' : '?v=') + encodeURIComponent(v);
  }

  /* ================================================================
   * Pure helpers: reminders
   * ================================================================ */
  var KIND_TITLE = { prepare: '预备铃', start: '上课', end: '下课', after: '放学' };
  var BELL_FILES = { 'bell-wood': 'assets/bells/wood.wav', 'bell-brass': 'assets/bells/brass.wav', 'bell-chime': 'assets/bells/chime.wav' };
  var BELL_RATE = { prepare: 1.12, start: 1, end: 0.85, after: 0.7 };
  var SYNTH = {
    'synth-a': { prepare: [[880, 0]], start: [[660, 0], [880, 0.22]], end: [[880, 0], [660, 0.22]], after: [[880, 0], [660, 0.3], [520, 0.6]] },
    'synth-b': { prepare: [[660, 0], [660, 0.22]], start: [[660, 0], [880, 0.22]], end: [[660, 0], [520, 0.22]], after: [[880, 0], [660, 0.22], [440, 0.44]] },
  };
  var DEFAULT_VOICE = 'zh-CN-XiaoxiaoNeural';
  var DEFAULT_AFTER = '今天的课程到此结束，请同学们整理好物品，有序放学。';

  function effectiveRemind(cls, local) {
    var out = {};
    var c = obj(cls), l = obj(local);
    Object.keys(c).forEach(function (k) { out[k] = c[k]; });
    Object.keys(l).forEach(function (k) { if (l[k] !== undefined && l[k] !== null) out[k] = l[k]; });
    return out;
  }
  function beforeMin(cfg) { var b = Number(cfg.before); return isFinite(b) && b > 0 ? b : 0; }
  function offsetSec(cfg) {
    var o = Number(cfg.offsetSec);
    if (cfg.offsetSec === null || cfg.offsetSec === '' || !isFinite(o)) return 0;
    return Math.max(-120, Math.min(120, o));
  }
  function localVolume(local) {
    var v = obj(local).volume;
    if (typeof v !== 'number' || !isFinite(v)) v = 100;
    return Math.max(0, Math.min(100, v)) / 100;
  }
  // The reminder (if any) that the tick at t seconds fires; marks nothing.
  function dueReminder(o) {
    var cfg = o.cfg, t = o.t, fired = o.fired, date = o.date;
    var before = beforeMin(cfg), hit = null;
    o.periods.some(function (p) {
      if (!isLesson(p)) return false;
      var st = p.st * 60, en = p.en * 60;
      var tests = [
        ['prepare', cfg.prepare !== false && before > 0, st - before * 60],
        ['start', cfg.start !== false, st],
        ['end', cfg.end !== false, en],
      ];
      return tests.some(function (x) {
        if (!x[1] || t < x[2] || t >= x[2] + 120) return false;
        var key = date + '|' + x[0] + '|' + p.name;
        if (fired.has(key)) return false;
        hit = { kind: x[0], period: p, key: key };
        return true;
      });
    });
    if (hit || cfg.after === false || !o.periods.length) return hit;
    var last = o.periods[0];
    o.periods.forEach(function (p) { if (p.en > last.en) last = p; });
    var key = date + '|after|' + last.name;
    if (t >= last.en * 60 && t < last.en * 60 + 120 && !fired.has(key)) return { kind: 'after', period: last, key: key };
    return null;
  }
  // Keys of reminders whose 120-s window is open at t (kept across a clear).
  function openWindowKeys(periods, cfg, date, t) {
    var keys = [], before = beforeMin(cfg);
    var add = function (kind, p, at) { if (t >= at && t < at + 120) keys.push(date + '|' + kind + '|' + p.name); };
    periods.forEach(function (p) {
      if (isLesson(p)) {
        if (before > 0) add('prepare', p, p.st * 60 - before * 60);
        add('start', p, p.st * 60);
        add('end', p, p.en * 60);
      }
      add('after', p, p.en * 60);
    });
    return keys;
  }
  function prebarTargetOf(periods, t, before) {
    var now = Math.max(0, t);
    for (var i = 0; i < periods.length; i++) {
      var p = periods[i];
      if (!isLesson(p)) continue;
      var left = p.st * 60 - now;
      if (left > 0 && left <= before * 60) return { period: p, left: left };
    }
    return null;
  }
  function prebarCount(sec) {
    sec = Math.max(0, Math.round(sec));
    return sec >= 60 ? Math.floor(sec / 60) + ' 分 ' + pad2(sec % 60) + ' 秒' : sec + ' 秒';
  }
  // The first period of any kind that starts after this one ends.
  function periodAfter(periods, p) {
    for (var i = 0; i < periods.length; i++) if (periods[i].st > p.en) return periods[i];
    return null;
  }
  function breakAfter(periods, lesson, cells) {
    var idx = -1;
    for (var i = 0; i < periods.length; i++) {
      if (periods[i] === lesson || (periods[i].name === lesson.name && periods[i].start === lesson.start)) { idx = i; break; }
    }
    if (idx < 0) return null;
    var bname = '', next = null;
    for (var j = idx + 1; j < periods.length; j++) {
      if (!isLesson(periods[j])) { if (!bname) bname = periods[j].name; }
      else { next = periods[j]; break; }
    }
    if (!next) return { breakName: bname || '课间', breakMin: 0, next: null, nextCell: null };
    return { breakName: bname || '课间', breakMin: Math.max(0, next.st - lesson.en), next: next, nextCell: cells[next.name] || null };
  }
  function voiceOf(localVoice, cfg) {
    var lv = str(localVoice);
    if (lv) return lv === '__device__' ? '' : lv;
    var cv = str(obj(cfg).ttsVoice);
    if (cv === '__device__') return '';
    return cv || DEFAULT_VOICE;
  }
  function ttsUrl(base, voice, rate, text) {
    return String(base || '').replace(/\/+$/, '') + '/api/tts?voice=' + encodeURIComponent(voice) +
      '&rate=' + encodeURIComponent(rate) + '&text=' + encodeURIComponent(text);
  }
  function bellPlan(bellSet, kind) {
    var file = BELL_FILES[bellSet];
    if (file) return { file: file, rate: BELL_RATE[kind] || 1 };
    var table = SYNTH[bellSet === 'synth-b' ? 'synth-b' : 'synth-a'];
    return { tones: table[kind] || table.end };
  }
  // Tones ([Hz, offset in s]) on an audio context at volume V (0..1).
  function ringTones(ctx, tones, V) {
    var g = Math.max(0.001, 0.16 * V);
    var now = ctx.currentTime; // one clock reading: the audio clock runs on while tones are set up
    tones.forEach(function (tone) {
      var t0 = now + tone[1];
      var osc = ctx.createOscillator(), gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = tone[0];
      gain.gain.setValueAtTime(0, t0);
      gain.gain.linearRampToValueAtTime(g, t0 + 0.03);
      gain.gain.exponentialRampToValueAtTime(0.0008, t0 + 0.5);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(t0);
      osc.stop(t0 + 0.55);
    });
  }
  function cellText(cell) {
    return (cell && cell.s ? ' · ' + bidi(cell.s) : '') + (cell && cell.t ? '（' + bidi(cell.t) + '）' : '');
  }
  function prepareNotice(p, cell, cfg) {
    return { title: '预备铃 · ' + p.start, body: bidi(p.name) + cellText(cell) + '，距上课还有 ' + beforeMin(cfg) + ' 分钟' };
  }
  function cardNotice(kind, p, cell, cfg, extra) {
    extra = extra || {};
    if (kind === 'after') {
      var body = str(cfg.afterText) ? bidi(str(cfg.afterText)) : '今天的课程到此结束。';
      if (extra.nextDay) body += ' 下一个上课日 ' + extra.nextDay.day + ' ' + extra.nextDay.text;
      return { title: '放学 · ' + p.end, body: body };
    }
    if (kind === 'end') {
      var b = bidi(p.name) + ' 结束';
      if (extra.next) b += '，下一节 ' + extra.next.start + ' ' + bidi((extra.nextCell && extra.nextCell.s) || extra.next.name);
      return { title: '下课 · ' + p.start, body: b };
    }
    return { title: (KIND_TITLE[kind] || '提醒') + ' · ' + p.start, body: bidi(p.name) + cellText(cell) };
  }

  /* ================================================================
   * Pure helpers: day cards
   * ================================================================ */
  function entriesOf(rec) { return arr(obj(rec).entries).filter(function (e) { return e && typeof e === 'object'; }); }
  // Subjects shown for a day: `order` first, then the school's subject order.
  function dayOrder(day, config) {
    day = obj(day);
    var subs = obj(day.subjects), out = [];
    var take = function (name) {
      if (typeof name === 'string' && out.indexOf(name) < 0 && Object.prototype.hasOwnProperty.call(subs, name) && entriesOf(subs[name]).length) out.push(name);
    };
    arr(day.order).forEach(take);
    arr(obj(config).subjects).forEach(take);
    return out;
  }
  function timeLabel(at, dateStr, todayStr, curYear) {
    if (typeof at !== 'string' && typeof at !== 'number') return '';
    if (at === '') return '';
    var d = new Date(at);
    if (isNaN(d.getTime())) return '';
    var iso = isoDate(d);
    if (iso === dateStr || iso === todayStr) return hhmm(d);
    return mdYearText(d, curYear) + ' ' + hhmm(d);
  }
  // Consecutive runs of entries with the same key.
  function runsOf(list, keyOf) {
    var out = [];
    list.forEach(function (e) {
      var k = keyOf(e);
      if (out.length && out[out.length - 1].key === k) out[out.length - 1].items.push(e);
      else out.push({ key: k, items: [e] });
    });
    return out;
  }
  function sortMerged(list) {
    return list.map(function (e, i) { return { e: e, i: i }; }).sort(function (a, b) {
      var ao = str(a.e.on), bo = str(b.e.on), aa = str(a.e.at), ba = str(b.e.at);
      if (ao !== bo) return ao < bo ? -1 : 1;
      if (aa !== ba) return aa < ba ? -1 : 1;
      return a.i - b.i;
    }).map(function (x) { return x.e; });
  }
  function mergedCaption(first, sameDay, dateStr) {
    var parts = [];
    var on = parseIso(str(first.on));
    if (on && (!sameDay || str(first.on) !== dateStr)) parts.push(mdText(on) + ' 周' + weekChar(on));
    var signer = str(first.actor) ? (str(first.actorRole) ? bidi(str(first.actorRole)) + ' ' : '') + bidi(str(first.actor)) : '';
    var at = str(first.at) ? new Date(first.at) : null;
    var time = at && !isNaN(at.getTime()) ? hhmm(at) : '';
    if (signer && time) parts.push(signer + ' · ' + time + ' 布置');
    else if (signer) parts.push(signer + ' 布置');
    else if (time) parts.push(time + ' 布置');
    return parts.join(' · ');
  }
  function dayFingerprint(dateStr, day, period) {
    var p = period && typeof period === 'object' ? period : null;
    return dateStr + '||' + JSON.stringify(day === undefined ? null : day) + '||' +
      (p ? JSON.stringify({ a: p.anchor, d: p.dates, m: p.merged }) : 'null');
  }
  // Memory cache of day replies: 40 entries, the first inserted leaves first.
  function MemCache(max, ttl) { this.max = max || 40; this.ttl = ttl || 20000; this.map = new Map(); }
  MemCache.prototype.get = function (key, now) {
    var e = this.map.get(key);
    return e && now - e.at < this.ttl ? e.reply : null;
  };
  MemCache.prototype.set = function (key, reply, now) {
    this.map.set(key, { reply: reply, at: now });
    if (this.map.size > this.max) this.map.delete(this.map.keys().next().value);
  };

  /* ================================================================
   * Pure helpers: change feed and weather
   * ================================================================ */
  var SUBJ_COLORS = ['#0a84ff', '#ff9500', '#00a8a0', '#2fbd4f', '#a94fe0', '#d9203a', '#5856d6', '#c29000', '#1292d6', '#f4366e', '#8e8e93'];
  function subjectColor(name, subjects) {
    var i = arr(subjects).indexOf(name);
    return SUBJ_COLORS[(i < 0 ? 10 : i) % 11];
  }
  function markOf(v) { var n = parseInt(v, 10); return isFinite(n) ? n : 0; }
  // What one change check does: {store, ack, show, candidates}.
  function planChanges(mark, reply, nowMs, todayStr, busy) {
    reply = obj(reply);
    var ackId = markOf(reply.ackId), maxId = markOf(reply.maxId);
    var changes = arr(reply.changes).filter(function (c) { return c && typeof c === 'object'; });
    var baseline = Math.max(mark, ackId);
    if (!changes.length) return { store: mark > maxId ? ackId : null, ack: null, candidates: [] };
    var cands = changes.filter(function (c) {
      if (!(Number(c.id) > baseline)) return false;
      var at = new Date(c.at).getTime();
      return (isFinite(at) && nowMs - at <= DAY_MS) || str(c.date) === todayStr;
    });
    if (!cands.length) return { store: maxId, ack: maxId, candidates: [] };
    if (busy) return { store: null, ack: null, candidates: [], wait: true };
    return { store: maxId, ack: maxId, candidates: cands.slice(-10), show: true };
  }
  function changeBlocks(changes) {
    var blocks = [];
    for (var i = changes.length - 1; i >= 0; i--) {
      var c = changes[i], last = blocks[blocks.length - 1];
      var del = c.action === 'del';
      if (!del && last && !last.del && last.date === str(c.date) && last.subject === str(c.subject)) {
        last.records.push({ at: c.at, items: arr(c.items).slice() });
      } else {
        blocks.push({ date: str(c.date), subject: str(c.subject), del: del, records: [{ at: c.at, items: del ? [] : arr(c.items).slice() }] });
      }
    }
    return blocks;
  }
  function panelTitle(changes) {
    var subs = [], items = false;
    changes.forEach(function (c) {
      if (subs.indexOf(str(c.subject)) < 0) subs.push(str(c.subject));
      if (c.action !== 'del' && arr(c.items).length) items = true;
    });
    if (subs.length > 1) return '刚刚布置了 ' + subs.length + ' 个科目的作业';
    return items ? '刚刚布置了新作业' : '作业刚刚有更新';
  }
  function feedTimeLabel(at, now) {
    if (at === undefined || at === null || at === '') return '';
    var d = new Date(at);
    if (isNaN(d.getTime())) return '';
    var today = isoDate(now), y = isoDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
    if (isoDate(d) === today) return hhmm(d);
    if (isoDate(d) === y) return '昨天 ' + hhmm(d);
    return mdYearText(d, now.getFullYear()) + ' ' + hhmm(d);
  }
  function wxCode(code) {
    var n = parseInt(code, 10);
    return isFinite(n) && n !== 0 ? n : 999;
  }
  function wxCategory(code) {
    var n = wxCode(code);
    if (n === 100 || n === 900 || n === 901) return 'clear';
    if (n === 150) return 'clear-night';
    if (n >= 101 && n <= 103) return 'partly';
    if (n >= 151 && n <= 153) return 'partly-night';
    if (n === 104 || n === 154) return 'cloudy';
    if (n >= 302 && n <= 304) return 'thunder';
    if ([307, 308, 310, 311, 312, 315, 316, 317, 318].indexOf(n) >= 0) return 'heavy-rain';
    if (n >= 300 && n <= 399) return 'rain';
    if (n >= 400 && n <= 499) return 'snow';
    if (n >= 500 && n <= 515) return 'fog';
    return 'cloudy';
  }
  function humidityNote(humidity, dew) {
    var h = Number(humidity);
    var hasH = humidity !== undefined && humidity !== null && humidity !== '' && isFinite(h);
    var band = !hasH ? '' : h >= 95 ? '空气接近饱和' : h >= 85 ? '空气潮湿' : h >= 60 ? '湿度适中' : h >= 40 ? '空气干爽' : '空气干燥';
    var dv = Number(dew), dewBand = '';
    if (dew !== undefined && dew !== null && dew !== '' && isFinite(dv)) {
      dewBand = '，露点 ' + dew + '°' + (dv >= 24 ? '，体感闷热' : dv >= 20 ? '，体感偏闷' : dv >= 10 ? '，体感舒服' : '');
    }
    if (!band && !dewBand) return '';
    var effect = !hasH ? '' : h >= 95 ? '，容易起雾或下小雨，衣物不易干' : h >= 85 ? '，汗不易干' : h < 40 ? '，注意补水' : '';
    return band + dewBand + effect;
  }
  // Titles to notify now; `known` is updated in place (lifted ones forgotten).
  function newWarnings(known, warnings) {
    var titles = arr(warnings).map(function (w) { return str(obj(w).title); }).filter(Boolean);
    Array.from(known).forEach(function (t) { if (titles.indexOf(t) < 0) known.delete(t); });
    var fresh = [];
    arr(warnings).forEach(function (w) {
      var t = str(obj(w).title);
      if (t && !known.has(t)) { known.add(t); fresh.push(obj(w)); }
    });
    return fresh;
  }
  function widgetHeight(scrollH) { return Math.max(96, Math.min(420, Math.ceil(scrollH) + 2)); }

  var PURE = {
    isoDate: isoDate, parseIso: parseIso, toMin: toMin, weekdayKey: weekdayKey, isoWeek: isoWeek, isSchoolDay: isSchoolDay,
    ckdateText: ckdateText, titleLine: titleLine, isLesson: isLesson, hasWeekday: hasWeekday, normSchedule: normSchedule,
    isBWeek: isBWeek, usesGridB: usesGridB, effectiveCells: effectiveCells, currentNext: currentNext,
    nextSchoolDayFirst: nextSchoolDayFirst, fmtMinutes: fmtMinutes, restText: restText, bandStructureKey: bandStructureKey,
    countdownDays: countdownDays, pictureUrl: pictureUrl, effectiveRemind: effectiveRemind, offsetSec: offsetSec,
    localVolume: localVolume, dueReminder: dueReminder, openWindowKeys: openWindowKeys, prebarTargetOf: prebarTargetOf,
    prebarCount: prebarCount, periodAfter: periodAfter, breakAfter: breakAfter, voiceOf: voiceOf, ttsUrl: ttsUrl,
    bellPlan: bellPlan, ringTones: ringTones, prepareNotice: prepareNotice, cardNotice: cardNotice, dayOrder: dayOrder, timeLabel: timeLabel,
    runsOf: runsOf, sortMerged: sortMerged, mergedCaption: mergedCaption, dayFingerprint: dayFingerprint, MemCache: MemCache,
    subjectColor: subjectColor, planChanges: planChanges, changeBlocks: changeBlocks, panelTitle: panelTitle,
    feedTimeLabel: feedTimeLabel, wxCode: wxCode, wxCategory: wxCategory, humidityNote: humidityNote,
    newWarnings: newWarnings, widgetHeight: widgetHeight,
  };

  /* ================================================================
   * Page: shell access, DOM helpers, state
   * ================================================================ */
  var win = root;
  function shell() { return win.__TESSLY__ && typeof win.__TESSLY__ === 'object' ? win.__TESSLY__ : null; }
  function invoke(name, args) {
    var a = shell();
    if (!a || typeof a.invoke !== 'function') return Promise.resolve(null);
    try { return Promise.resolve(a.invoke(name, args)).catch(function () { return null; }); } catch (e) { return Promise.resolve(null); }
  }
  function listen(name, fn) {
    var a = shell();
    if (!a || typeof a.listen !== 'function') return false;
    try { Promise.resolve(a.listen(name, fn)).catch(function () {}); return true; } catch (e) { return false; }
  }
  function winOp(op) {
    var a = shell(), w = a && a.window;
    if (!w || typeof w[op] !== 'function') return Promise.resolve(null);
    try { return Promise.resolve(w[op]()).catch(function () { return null; }); } catch (e) { return Promise.resolve(null); }
  }
  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function svgEl(markup) {
    // Icon markup is our own (built-in drawings and the generated icon set), never server text.
    var t = document.createElement('template');
    t.innerHTML = markup;
    return t.content.firstElementChild;
  }
  function apiBase() { return typeof win.__API_BASE__ === 'string' ? win.__API_BASE__.replace(/\/+$/, '') : ''; }
  function lsGet(k) { try { return win.localStorage.getItem(k); } catch (e) { return null; } }
  function lsSet(k, v) { try { win.localStorage.setItem(k, v); } catch (e) { /* storage full or off */ } }

  var S = {
    b: null, cls: {}, config: {}, calendar: {}, period: null, schedule: null, remind: null,
    remindFired: new Set(), prebarHold: null, serverFocus: null, schoolToday: null, renderKey: null,
    dateStr: isoDate(new Date()), autoDay: true, view: 'hw', clockSkew: 0, dayRtt: 0,
    renderedDate: null, widget: false, seenToday: isoDate(new Date()),
  };
  var mem = new MemCache(40, 20000);
  var offlineReplies = new WeakSet();
  function nowMs() { return Date.now() + S.clockSkew; }
  function todayStr() { return isoDate(new Date()); }
  function cfgNow() { return effectiveRemind(S.remind, win.__REMIND_LOCAL__); }
  function soundOwner() { return !!shell() && win.__SOUND_OWNER__ === true; }
  function classId() { return S.b ? str(S.b.id) : ''; }

  /* ================================================================
   * Day data: cached fetch, offline chip, memory cache
   * ================================================================ */
  // Every request gives up after 15 s, body included, and then fails the way
  // a network failure does: a stalled reply must not hold the board.
  var REQUEST_MS = 15000;
  function fetchJson(path, opts) {
    var o = {}, ctl = typeof AbortController === 'function' ? new AbortController() : null, timer = null;
    Object.keys(opts || {}).forEach(function (k) { o[k] = opts[k]; });
    if (ctl) o.signal = ctl.signal;
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        if (ctl) ctl.abort();
        reject(new TypeError('网络不可用'));
      }, REQUEST_MS);
    });
    var done = function () { clearTimeout(timer); };
    // No answer at all is the network's fault; an answer that is not JSON
    // (a proxy's error page) is named as such, never as parser text.
    var work = fetch(path, o).then(function (r) {
      return r.text().then(function (t) { return { status: r.status, text: t }; });
    }).then(function (x) {
      try { return JSON.parse(x.text); } catch (e) { throw unreadable(x.status); }
    }, function () { throw new TypeError('网络不可用'); });
    return Promise.race([work, late])
      .then(function (v) { done(); return v; }, function (e) { done(); throw e; });
  }
  function unreadable(status) {
    return new Error(root.QvlPage.unreadableText(status)); // apibase.js, loaded first
  }
  function cachedFetch(path, opts) {
    var t0 = Date.now();
    var key = 'hwCacheV1:' + classId() + ':' + path.split('?')[0];
    return fetchJson(path, opts || { cache: 'no-store' }).then(function (reply) {
      // A reply that is not one JSON object (an array, a bare value) failed too.
      if (!reply || typeof reply !== 'object' || Array.isArray(reply)) throw new TypeError('回复格式不正确');
      return reply;
    }).then(function (reply) {
      S.dayRtt = Date.now() - t0;
      if (reply && reply.ok) {
        lsSet(key, JSON.stringify({ at: Date.now(), res: reply }));
        offChip(null);
      }
      return reply;
    }, function (err) {
      var cached = null;
      try { cached = JSON.parse(lsGet(key) || 'null'); } catch (e) { cached = null; }
      if (cached && cached.res && typeof cached.res === 'object') {
        offChip(typeof cached.at === 'number' ? cached.at : Date.now());
        offlineReplies.add(cached.res);
        return cached.res;
      }
      throw err;
    });
  }
  function offChip(at) {
    var chip = $('offchip');
    if (at === null) { if (chip) chip.hidden = true; return; }
    if (!chip) {
      chip = el('span', 'offchip');
      chip.id = 'offchip';
      var host = document.querySelector('.hwtop') || document.querySelector('header');
      if (host) host.appendChild(chip);
    }
    var d = new Date(at);
    chip.textContent = '离线数据 · ' + mdText(d) + ' ' + hhmm(d);
    chip.hidden = false;
  }
  function dayPath(date) { return '/api/day?class=' + encodeURIComponent(classId()) + '&date=' + encodeURIComponent(date); }

  var loadSeq = 0;
  function loadDay(quiet, force) {
    if (!S.b) return;
    var key = classId() + '|' + S.dateStr;
    if (!force) {
      var hit = mem.get(key, Date.now());
      if (hit) { applyDay(hit); return; }
    }
    var asked = S.dateStr, seq = ++loadSeq;
    var grid = $('subgrid');
    // Dimmed while it shows another date or none; a refresh of the cards
    // shown leaves them as they are.
    if (grid && S.renderedDate !== asked) grid.classList.add('loading');
    cachedFetch(dayPath(asked), { cache: 'no-store' }).then(function (reply) {
      if (!reply || typeof reply !== 'object') throw new Error('加载失败');
      if (!reply.ok) { var e = new Error(str(reply.error) || '加载失败'); e.server = true; throw e; }
      if (reply.date !== S.dateStr) {
        // A late reply for a date no longer shown; offline, an old copy of another date.
        if (offlineReplies.has(reply) && asked === S.dateStr && seq === loadSeq) noDataOffline();
        return;
      }
      var fresh = !offlineReplies.has(reply);
      if (fresh) mem.set(classId() + '|' + reply.date, reply, Date.now());
      applyDay(reply, fresh);
    }).catch(function (err) {
      if (grid) grid.classList.remove('loading');
      if (!(err && err.server) && asked === S.dateStr && S.renderedDate !== S.dateStr) noDataOffline();
      if (!quiet) $('upd').textContent = '加载失败：' + bidi((err && err.message) || '网络不可用');
    });
  }
  // Nothing for the chosen date reached us: show no cards rather than another day's.
  function noDataOffline() {
    var grid = $('subgrid');
    if (grid) { grid.classList.remove('loading'); grid.textContent = ''; }
    S.renderKey = null;
    S.renderedDate = S.dateStr;
    $('empty').hidden = false;
    $('et1').textContent = '暂时无法加载这一天的作业';
    $('et2').textContent = '网络恢复后会自动刷新';
    var hint = $('nexthint');
    if (hint) hint.remove();
  }

  // `fresh`: just fetched from the server; only such a reply may correct the clock.
  function applyDay(reply, fresh) {
    S.config = obj(reply.config);
    S.calendar = obj(S.config.calendar);
    // A copy from memory or the offline store carries the focus of its own
    // time; only a fresh reply may move it, else two copies could bounce.
    if (fresh || S.serverFocus === null) S.serverFocus = str(reply.focus) || null;
    S.period = reply.period && typeof reply.period === 'object' ? reply.period : null;
    var sn = Number(reply.serverNow);
    if (fresh && isFinite(sn) && sn !== 0) {
      S.clockSkew = sn + S.dayRtt / 2 - Date.now();
      if (Math.abs(S.clockSkew) > 60000) {
        console.warn('[hw] 本机时间与服务器相差 ' + Math.round(S.clockSkew / 1000) + ' 秒，已按服务器时间提醒');
      }
    }
    if (reply.remind && typeof reply.remind === 'object') S.remind = reply.remind;
    if (!feed.dayIn) {
      feed.dayIn = true;
      if (feed.due) checkChanges();
    }
    S.schoolToday = reply.schoolToday === true;
    S.cls = obj(reply.class);
    $('school').textContent = str(S.config.school);
    $('clazz').textContent = str(S.b && S.b.name);
    $('footnote').textContent = str(S.config.footerNote);
    document.title = fullName() + ' · Tessly';
    if (S.autoDay && S.serverFocus && parseIso(S.serverFocus) && reply.date !== S.serverFocus) {
      switchDate(S.serverFocus, true);
      return;
    }
    var fp = dayFingerprint(S.dateStr, reply.day === undefined ? null : reply.day, S.period);
    if (fp !== S.renderKey) {
      S.renderKey = fp;
      renderDay(reply);
      renderNextHint(reply.nextWithHomework);
    }
    S.renderedDate = S.dateStr;
    updateTitle();
    renderBand(true);
    $('subgrid').classList.remove('loading');
    $('upd').textContent = '更新于 ' + hhmmss(new Date(nowMs()));
    if (S.view === 'kb') renderTimetableView();
  }
  function fullName() {
    try { if (win.BindFlow && typeof win.BindFlow.fullName === 'function') return win.BindFlow.fullName(S.b); } catch (e) { /* fall through */ }
    var b = obj(S.b);
    return str(b.campusName) ? str(b.campusName) + ' · ' + str(b.name) : str(b.name);
  }

  /* ================================================================
   * Date navigation and the homework cards
   * ================================================================ */
  // `follow`: true or false when the user chose (今天, or another date);
  // left out when the board moves by itself (midnight, the server's focus),
  // which must not end following today.
  function switchDate(d, quiet, follow) {
    if (!parseIso(d)) return;
    S.dateStr = d;
    if (typeof follow === 'boolean') S.autoDay = follow;
    var dd = parseIso(d);
    $('ddate').textContent = dd ? mdYearText(dd, new Date().getFullYear()) : d;
    $('ddatein').value = d;
    $('assignlink').setAttribute('href', 'admin.html?d=' + d);
    $('btoday').classList.toggle('on', S.autoDay);
    var hit = mem.get(classId() + '|' + d, Date.now());
    if (hit) { applyDay(hit); return; }
    updateTitle();
    loadDay(quiet, false);
  }
  function shiftDate(days) {
    var d = parseIso(S.dateStr) || new Date();
    pickDate(isoDate(new Date(d.getFullYear(), d.getMonth(), d.getDate() + days)));
  }
  function pickDate(d) { switchDate(d, false, d === todayStr()); }
  function updateTitle() { $('dtitle').textContent = titleLine(S.dateStr, S.period); }

  function entryRow(e) {
    var row = el('div', 'row');
    if (str(e.k)) row.appendChild(el('span', 'kchip', str(e.k)));
    var box = el('div', 'txt');
    if (str(e.t)) box.appendChild(el('div', 'ttl', str(e.t)));
    if (str(e.x)) box.appendChild(el('div', 'tx', str(e.x)));
    if (str(e.r)) box.appendChild(el('div', 'rmk', '备注：' + bidi(str(e.r))));
    row.appendChild(box);
    return row;
  }
  function cardShell(subject, count) {
    var card = el('section', 'card subj');
    card.style.setProperty('--subj', subjectColor(subject, S.config.subjects));
    var head = el('div', 'subjhead');
    head.appendChild(el('h3', 'subjname', subject));
    head.appendChild(el('span', 'subjcnt', '共 ' + count + ' 项'));
    card.appendChild(head);
    var rows = el('div', 'rows');
    card.appendChild(rows);
    return { card: card, rows: rows };
  }
  function renderDay(reply) {
    var grid = $('subgrid'), empty = $('empty');
    grid.textContent = '';
    var today = todayStr(), year = new Date().getFullYear();
    var p = S.period;
    if (p && Number(p.days) > 1) {
      var merged = obj(p.merged), shown = 0;
      arr(S.config.subjects).forEach(function (sub) {
        if (typeof sub !== 'string') return;
        var list = arr(merged[sub]).filter(function (e) { return e && typeof e === 'object'; });
        if (!list.length) return;
        list = sortMerged(list);
        var ons = {};
        list.forEach(function (e) { ons[str(e.on)] = 1; });
        var sameDay = Object.keys(ons).length === 1;
        var c = cardShell(sub, list.length);
        runsOf(list, function (e) { return sameDay ? str(e.at) : str(e.on) + '|' + str(e.at); }).forEach(function (run) {
          var cap = mergedCaption(run.items[0], sameDay, S.dateStr);
          if (cap) c.rows.appendChild(el('div', 'gcap', cap));
          run.items.forEach(function (e) { c.rows.appendChild(entryRow(e)); });
        });
        grid.appendChild(c.card);
        shown++;
      });
      empty.hidden = shown > 0;
      if (!shown) { $('et1').textContent = '本周期暂无作业记录'; $('et2').textContent = '课代表或老师可在右下角「布置 / 修改作业」登记'; }
      return;
    }
    var day = obj(reply.day), subs = obj(day.subjects);
    var order = dayOrder(day, S.config);
    empty.hidden = order.length > 0;
    if (!order.length) {
      $('et1').textContent = S.dateStr === today ? '今日暂无作业记录' : '这一天还没有作业记录';
      $('et2').textContent = '课代表或老师可在右下角「布置 / 修改作业」登记';
      return;
    }
    order.forEach(function (sub) {
      var rec = obj(subs[sub]), list = entriesOf(rec);
      var c = cardShell(sub, list.length);
      runsOf(list, function (e) { return str(e.at) || str(rec.updatedAt); }).forEach(function (run) {
        var label = timeLabel(run.key, S.dateStr, today, year);
        if (label) c.rows.appendChild(el('div', 'gcap', '布置于 ' + label));
        run.items.forEach(function (e) { c.rows.appendChild(entryRow(e)); });
      });
      grid.appendChild(c.card);
    });
  }
  function renderNextHint(next) {
    var old = $('nexthint');
    if (old) old.remove();
    var d = parseIso(str(next));
    if (!d || str(next) === S.dateStr) return;
    var b = el('button', 'ghost nexthint', '下一周期（周' + weekChar(d) + ' ' + (d.getMonth() + 1) + '/' + d.getDate() + '）已有作业 ›');
    b.id = 'nexthint';
    b.type = 'button';
    b.addEventListener('click', function () { pickDate(str(next)); });
    var nav = document.querySelector('.dnav');
    nav.parentNode.insertBefore(b, nav);
  }

  /* ================================================================
   * Views, segment thumb, theme, title bar, widget mode
   * ================================================================ */
  function setView(v) {
    S.view = v === 'kb' ? 'kb' : 'hw';
    $('view-hw').hidden = S.view !== 'hw';
    $('view-kb').hidden = S.view !== 'kb';
    Array.prototype.forEach.call(document.querySelectorAll('#seg .segbtn'), function (b) {
      b.classList.toggle('on', b.getAttribute('data-view') === S.view);
    });
    placeThumbs();
    if (S.view === 'kb') renderTimetableView();
  }
  function placeThumbs() {
    Array.prototype.forEach.call(document.querySelectorAll('.seg'), function (seg) {
      var thumb = seg.querySelector('.seg-thumb'), on = seg.querySelector('.segbtn.on');
      if (!thumb || !on) return;
      var sr = seg.getBoundingClientRect(), br = on.getBoundingClientRect();
      if (!sr.width || !br.width) return;
      thumb.style.width = br.width + 'px';
      thumb.style.transform = 'translateX(' + (br.left - sr.left - 3) + 'px)';
      thumb.classList.add('ready');
    });
  }
  function applyTheme(t) { document.documentElement.setAttribute('data-theme', t === 'dark' ? 'dark' : 'light'); }
  function toggleTheme(ev) {
    var next = document.documentElement.getAttribute('data-theme') === 'dark' ? 'light' : 'dark';
    var apply = function () { lsSet('hwTheme', next); applyTheme(next); paintWxButton(); };
    var reduce = win.matchMedia && win.matchMedia('(prefers-reduced-motion: reduce)').matches;
    if (reduce || typeof document.startViewTransition !== 'function') {
      document.documentElement.classList.add('theme-anim');
      apply();
      setTimeout(function () { document.documentElement.classList.remove('theme-anim'); }, 520);
      return;
    }
    var W = win.innerWidth, H = win.innerHeight;
    var x = (ev && ev.clientX) || (W - 60), y = (ev && ev.clientY) || 40;
    var r = Math.sqrt(Math.pow(Math.max(x, W - x), 2) + Math.pow(Math.max(y, H - y), 2));
    try {
      var vt = document.startViewTransition(apply);
      vt.ready.then(function () {
        document.documentElement.animate({ clipPath: ['circle(0px at ' + x + 'px ' + y + 'px)', 'circle(' + r + 'px at ' + x + 'px ' + y + 'px)'] },
          { duration: 520, easing: 'cubic-bezier(0.4, 0, 0.2, 1)', pseudoElement: '::view-transition-new(root)' });
      }).catch(function () {});
    } catch (e) { apply(); }
  }
  function setupTitleBar() {
    var a = shell();
    if (!a || !a.window) return;
    var ctl = $('winctl');
    ctl.hidden = false;
    var repaint = function () {
      winOp('isMaximized').then(function (m) { ctl.classList.toggle('max', m === true); });
    };
    $('btnWinMin').addEventListener('click', function () { winOp('minimize'); });
    $('btnWinMax').addEventListener('click', function () { winOp('toggleMaximize').then(repaint); });
    $('btnWinClose').addEventListener('click', function () { winOp('close'); });
    var interactive = function (t) { return t && t.closest && t.closest('button, a, input, select, textarea, label'); };
    var bar = document.querySelector('.topbar');
    // The drag starts once the pointer moves: a system move begun at the press
    // takes the pointer, and the second click of a double click never arrives.
    var press = null;
    bar.addEventListener('mousedown', function (e) {
      press = null;
      if (e.button !== 0 || interactive(e.target) || e.detail > 1) return;
      press = { x: e.screenX, y: e.screenY };
    });
    win.addEventListener('mousemove', function (e) {
      if (!press) return;
      if (!(e.buttons & 1)) { press = null; return; }
      if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) < 4) return;
      press = null;
      winOp('startDragging');
    });
    win.addEventListener('mouseup', function () { press = null; });
    bar.addEventListener('dblclick', function (e) {
      if (interactive(e.target)) return;
      winOp('toggleMaximize').then(repaint);
    });
    listen('client://fullscreen', function (ev) { document.body.classList.toggle('in-fullscreen', !!ev && ev.payload === true); });
    repaint();
  }
  var lastAskedHeight = 0;
  function reportWidgetHeight() {
    if (!S.widget || !shell()) return;
    var h = widgetHeight(document.body.scrollHeight);
    if (Math.abs(h - lastAskedHeight) <= 4) return;
    lastAskedHeight = h;
    invoke('client_action', { action: 'widget_resize', value: { height: h } });
  }

  /* ================================================================
   * Timetable load, info band, timetable view
   * ================================================================ */
  function loadSchedule() {
    if (!S.b) return;
    cachedFetch('/api/schedule?class=' + encodeURIComponent(classId()), {
      cache: 'no-store', headers: { 'X-Class-Code': str(S.b.code) },
    }).then(function (reply) {
      S.schedule = reply && reply.ok ? normSchedule(reply) : null;
    }, function () { /* keep the old timetable */ }).then(function () {
      renderBand(true);
      renderPrebar();
      if (S.view === 'kb') renderTimetableView();
    });
  }
  var band = { key: null, html: null, fill: null, bar: null, rest: null, prevView: null, focus: false };
  function nowInfo() {
    var cfg = cfgNow();
    var ms = nowMs() + offsetSec(cfg) * 1000, d = new Date(ms);
    return { cfg: cfg, min: d.getHours() * 60 + d.getMinutes() + d.getSeconds() / 60 + d.getMilliseconds() / 60000 };
  }
  function renderBand(force) {
    var island = $('island');
    var sched = S.schedule, dev = new Date(), info = nowInfo();
    var cn = currentNext(sched, info.min);
    var cells = effectiveCells(sched, dev);
    var board = sched ? sched.board : {};
    var inClass = !!(cn && cn.cur && isLesson(cn.cur) && S.schoolToday !== false);
    var focus = inClass && board.classShow === 'focus';
    var hidden = inClass && (board.classShow === 'island' || board.classShow === 'focus');
    if (!hidden && str(board.hideFrom) && str(board.hideTo)) {
      var hm = hhmm(dev);
      hidden = hm >= str(board.hideFrom) && hm < str(board.hideTo);
    }
    if (focus && !S.widget) {
      if (S.view !== 'kb') { band.prevView = S.view; setView('kb'); }
    } else if (band.prevView) {
      if (S.view === 'kb') setView(band.prevView);
      band.prevView = null;
    }
    document.body.classList.toggle('focus', focus);
    if (hidden || !cn) {
      island.hidden = true;
      document.body.classList.remove('has-island');
      if (!cn) { band.key = null; island.textContent = ''; }
      return;
    }
    island.hidden = false;
    document.body.classList.add('has-island');
    var curCell = cn.cur ? cells[cn.cur.name] || null : null, nextCell = cn.next ? cells[cn.next.name] || null : null;
    var key = bandStructureKey({ mode: str(board.mode), date: isoDate(dev), wk: weekdayKey(dev), schoolToday: S.schoolToday,
      cur: cn.cur, next: cn.next, curCell: curCell, nextCell: nextCell });
    if (force || band.key !== key || !island.firstChild) {
      band.key = key;
      // A refresh that brings nothing new keeps the band it has: a new one
      // would play its entrance again and move its fill anew.
      var built = buildBand(cn, cells, dev), html = built.isl.outerHTML;
      if (html !== band.html || !island.firstChild) {
        band.html = html;
        island.textContent = '';
        island.appendChild(built.isl);
        band.fill = built.fill;
        band.rest = built.rest;
        band.bar = win.QvlBarFill();
      }
      reportWidgetHeight();
    }
    paintBand(cn, info.min);
  }
  function nowBlock(cap) {
    var b = el('div', 'isl-now');
    b.appendChild(el('div', 'isl-cap', cap));
    return b;
  }
  function nextDayBlock(isl, nd) {
    if (!nd) return;
    isl.appendChild(el('div', 'isl-sep'));
    var b = el('div', 'isl-next');
    b.appendChild(el('div', 'isl-cap', '下一个上课日 · ' + nd.day));
    b.appendChild(el('div', 'isl-sub', nd.text));
    isl.appendChild(b);
  }
  // The band for now, not yet shown, with its fill and rest text.
  function buildBand(cn, cells, dev) {
    var out = { isl: null, fill: null, rest: null };
    var sched = S.schedule, board = sched.board;
    var isl = el('div', 'isl isl-in');
    if (S.widget && S.schoolToday !== false) isl.appendChild(dayStrip(cn, cells));
    var nd = nextSchoolDayFirst(sched, S.calendar, Date.now());
    var main = el('div', 'isl-main');
    isl.appendChild(main);
    if (S.schoolToday === false) {
      var b0 = nowBlock('今日不上课');
      b0.appendChild(el('div', 'isl-sub', str(obj(S.period).title) || '假期'));
      main.appendChild(b0);
      nextDayBlock(main, nd);
    } else if (cn.cur) {
      var p = cn.cur, c = cells[p.name];
      var b1 = nowBlock('当前课程 · ' + bidi(p.name) + ' ' + p.start + '–' + p.end);
      var hero = el('div', 'isl-hero');
      hero.appendChild(el('span', 'isl-subj', (c && c.s) || p.name));
      if (c && c.t) hero.appendChild(el('span', 'isl-tea', c.t));
      b1.appendChild(hero);
      var barow = el('div', 'isl-barow'), bar = el('div', 'isl-bar');
      out.fill = el('div', 'isl-fill');
      bar.appendChild(out.fill);
      barow.appendChild(bar);
      out.rest = el('span', 'isl-rest');
      barow.appendChild(out.rest);
      b1.appendChild(barow);
      main.appendChild(b1);
      if (cn.next) main.appendChild(nextBlock(cn.next, cells, true));
    } else {
      var lessons = sched.periods.filter(isLesson).length;
      var b2 = nowBlock(cn.next ? '现在不是上课时间' : '今天的课已结束');
      b2.appendChild(el('div', 'isl-sub', cn.next ? '下一节 ' + bidi(cn.next.name) + ' ' + cn.next.start : lessons + ' 节课都已下课'));
      main.appendChild(b2);
      if (cn.next) main.appendChild(nextBlock(cn.next, cells, false));
      else nextDayBlock(main, nd);
    }
    var cd = obj(board.countdown);
    if (str(cd.name) && str(cd.date)) {
      var days = countdownDays(str(cd.date), dev);
      if (days !== null) {
        var chip = el('div', 'isl-cd');
        chip.appendChild(el('span', 'isl-cd-n', String(Math.max(0, days))));
        chip.appendChild(el('span', 'isl-cd-l', '天'));
        chip.appendChild(el('span', 'isl-cd-t', str(cd.name)));
        isl.appendChild(chip);
      }
    }
    out.isl = isl;
    return out;
  }
  function nextBlock(np, cells, withTeacher) {
    var frag = document.createDocumentFragment();
    frag.appendChild(el('div', 'isl-sep'));
    var b = el('div', 'isl-next');
    var c = cells[np.name];
    b.appendChild(el('div', 'isl-cap', '下一节 ' + np.start));
    b.appendChild(el('div', 'isl-sub isl-nsubj', (c && c.s) || np.name));
    if (withTeacher && c && c.t) b.appendChild(el('div', 'isl-cap isl-dim', c.t));
    frag.appendChild(b);
    return frag;
  }
  function dayStrip(cn, cells) {
    var strip = el('div', 'isl-strip'), ps = S.schedule.periods;
    var curIdx = -1;
    if (cn.cur) ps.forEach(function (p, i) { if (p.name === cn.cur.name) curIdx = i; });
    ps.forEach(function (p, i) {
      var brk = p.kind === 'break' || p.kind === 'lunch';
      var c = cells[p.name];
      var label = brk ? p.name : (c && c.s) || p.name;
      var chip = el('span', 'isl-chip' + (brk ? ' brk' : ''), label);
      if (S.schoolToday === false) chip.classList.add('rest');
      else if (curIdx >= 0 && i < curIdx) chip.classList.add('past');
      else if (i === curIdx) chip.classList.add('now');
      if (c && c.t) chip.title = label + ' · ' + c.t;
      strip.appendChild(chip);
      if (brk && i < ps.length - 1) strip.appendChild(el('span', 'isl-div'));
    });
    return strip;
  }
  function paintBand(cn, nowMin) {
    if (!cn.cur || !band.fill) return;
    var span = Math.max(1, cn.cur.en - cn.cur.st);
    var prog = Math.max(0, Math.min(100, (nowMin - cn.cur.st) / span * 100));
    // The text first: the bar takes the room it leaves.
    band.rest.textContent = restText((cn.cur.en - nowMin) * 60);
    // A new fill gets its width before anything lays it out, so that it does
    // not sweep in from nothing.
    if (band.bar.fresh()) band.fill.style.width = prog.toFixed(2) + '%';
    var track = parseFloat(win.getComputedStyle(band.fill.parentNode).width), ratio = win.devicePixelRatio || 1;
    var share = band.bar.next(prog / 100, track, ratio);
    if (share !== null) band.fill.style.width = (share * 100).toFixed(4) + '%';
  }

  var kb = { rowKey: null, scrolledKey: null };
  function renderTimetableView() {
    var stage = $('kbstage'), sched = S.schedule, dev = new Date();
    var bar = ensureOpenBar();
    bar.hidden = !(sched && sched.periods.length);
    stage.textContent = '';
    stage.className = 'kbstage';
    var old = $('kbnextbar');
    if (old) old.remove();
    if (sched && sched.periods.length && hasWeekday(sched.grid)) {
      stage.classList.add('kbgrid');
      weekTable(stage, sched, dev);
      return;
    }
    if (str(S.cls.timetable)) {
      stage.classList.add('kbpic');
      var img = el('img', 'kbimg');
      img.alt = '本班课程表';
      img.addEventListener('error', function () { pictureMissing(stage); });
      img.src = pictureUrl(S.cls.timetable, S.cls.ttT, apiBase(), Date.now());
      stage.appendChild(img);
      return;
    }
    uploadState(stage, null);
  }
  function ensureOpenBar() {
    var bar = $('kbopenbar');
    if (bar) return bar;
    bar = el('div', 'kbopenbar');
    bar.id = 'kbopenbar';
    var b = el('button', 'ghost smbtn', '单独打开课程表');
    b.type = 'button';
    b.addEventListener('click', function () { win.open('timetable.html', '_blank'); });
    bar.appendChild(b);
    document.querySelector('.kbhead').appendChild(bar);
    return bar;
  }
  function weekTable(stage, sched, dev) {
    var todayKey = weekdayKey(dev), grid = sched.grid;
    var cols = [];
    for (var k = 1; k <= 7; k++) {
      var col = obj(grid[String(k)]);
      var used = Object.keys(col).some(function (n) { var c = cellOf(col[n]); return c.s || c.t; });
      if (used || String(k) === todayKey) cols.push(String(k));
    }
    var nowMin = dev.getHours() * 60 + dev.getMinutes();
    var last = sched.periods[sched.periods.length - 1];
    var afterSchool = S.schoolToday !== false && nowMin >= last.en;
    var nextKey = null;
    if (afterSchool) {
      var nd = nextSchoolDayFirst(sched, S.calendar, Date.now());
      if (nd) {
        nextKey = weekdayKey(parseIso(nd.date));
        var nb = el('div', 'kbnextbar', '已放学 · 高亮的一列是下一上课日（' + nd.day + '）的课表');
        nb.id = 'kbnextbar';
        stage.parentNode.insertBefore(nb, stage);
      }
    }
    var table = el('table', 'kbtable');
    var thead = el('thead'), hr = el('tr', 'kbsticky');
    hr.appendChild(el('th', 'kbph', '节次'));
    cols.forEach(function (k) {
      var th = el('th', null, '周' + '一二三四五六日'.charAt(+k - 1));
      if (k === todayKey) th.classList.add('kbtoday');
      if (k === nextKey) th.classList.add('kbnext');
      hr.appendChild(th);
    });
    thead.appendChild(hr);
    table.appendChild(thead);
    var tbody = el('tbody'), nowRow = null, nowKey = null;
    sched.periods.forEach(function (p) {
      var tr = el('tr');
      if (p.kind && p.kind !== 'class') tr.classList.add('kbrest');
      var isNow = S.schoolToday !== false && nowMin >= p.st && nowMin < p.en;
      if (isNow) { tr.classList.add('kbnow-row'); nowRow = tr; nowKey = p.name + p.start; }
      var th = el('th', 'kbph');
      th.appendChild(el('div', 'kbpn', p.name));
      th.appendChild(el('div', 'kbpt', p.start + '–' + p.end));
      tr.appendChild(th);
      cols.forEach(function (k) {
        var td = el('td', 'kbcell');
        if (k === todayKey) { td.classList.add('kbtoday'); if (isNow) td.classList.add('kbnow'); }
        if (k === nextKey) td.classList.add('kbnext');
        var c = cellOf(obj(grid[k])[p.name]);
        if (c.s) td.appendChild(el('div', 'kbsub', c.s));
        if (c.t) td.appendChild(el('div', 'kbtea', c.t));
        tr.appendChild(td);
      });
      tbody.appendChild(tr);
    });
    table.appendChild(tbody);
    stage.appendChild(table);
    kb.rowKey = nowKey;
    if (nowRow && nowKey !== kb.scrolledKey) {
      kb.scrolledKey = nowKey;
      // A day reply may render the table again meanwhile: find the row then.
      setTimeout(function () {
        var st = $('kbstage'), row = st && st.querySelector('tr.kbnow-row');
        if (!row) return;
        var h = st.clientHeight || 400;
        st.scrollTop = Math.max(0, row.offsetTop - h / 3);
      }, 60);
    }
  }
  function pictureMissing(stage) {
    stage.textContent = '';
    stage.className = 'kbstage';
    var box = el('div', 'kbempty');
    box.appendChild(el('div', 'kbe1', '课程表图片读不到了'));
    box.appendChild(el('div', 'kbe2', '服务器上找不到这个班的课表文件（可能上传中断，或文件被清理）。重新上传一次即可。'));
    uploadButton(box, '重新上传课程表图片');
    stage.appendChild(box);
  }
  function uploadState(stage) {
    var box = el('div', 'kbempty');
    box.id = 'kbempty';
    box.appendChild(svgEl('<svg class="kbupicon" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M12 16V4M7 9l5-5 5 5"/><path d="M4 15v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3"/></svg>'));
    box.appendChild(el('div', 'kbe1', '本班课程表尚未上传'));
    box.appendChild(el('div', 'kbe2', '请班主任或课代表选择一张课程表图片上传（JPG / PNG）'));
    uploadButton(box, '上传课程表图片');
    stage.appendChild(box);
  }
  function uploadButton(box, label) {
    var input = el('input');
    input.type = 'file';
    input.accept = 'image/jpeg,image/png,image/webp';
    input.hidden = true;
    var btn = el('button', 'primary', label);
    btn.type = 'button';
    var status = el('div', 'kbstats');
    if (!$('kbstats')) status.id = 'kbstats';
    btn.addEventListener('click', function () { input.click(); });
    input.addEventListener('change', function () {
      var f = input.files && input.files[0];
      if (!f) return;
      status.style.color = '';
      status.textContent = '上传中…';
      var fail = function (t) { status.textContent = '上传失败：' + bidi(str(t)); status.style.color = '#ff3b30'; };
      try {
        win.BindFlow.uploadTimetable(f, S.b, function (path, stamp) {
          status.textContent = '';
          S.cls.timetable = path;
          S.cls.ttT = stamp;
          renderTimetableView();
        }, fail);
      } catch (e) { fail('图片处理失败'); }
    });
    box.appendChild(btn);
    box.appendChild(input);
    box.appendChild(status);
  }

  /* ================================================================
   * Reminders: check, pre-class bar, cards, bells, speech
   * ================================================================ */
  function remindClock() {
    var cfg = cfgNow();
    var ms = nowMs(), d = new Date(ms);
    var secs = d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds();
    return { cfg: cfg, date: isoDate(d), t: secs + offsetSec(cfg), plain: d };
  }
  function todayCells() { return effectiveCells(S.schedule, new Date()); }
  function remindCheck() {
    var rc = remindClock(), cfg = rc.cfg;
    if (cfg.enabled === false || !S.schedule || S.schoolToday === false || !S.schedule.periods.length) return;
    var cells = todayCells();
    var due = dueReminder({ periods: S.schedule.periods, cfg: cfg, t: rc.t, date: rc.date, fired: S.remindFired });
    if (!due) return;
    S.remindFired.add(due.key);
    var cell = cells[due.period.name] || null;
    if (due.kind === 'prepare') announcePrepare(due.period, cell, cfg);
    else showCard(due.kind, due.period, cell, cfg);
  }
  function texts(kind, ctx, cfg) {
    try { if (typeof win.QvlRemindText === 'function') return win.QvlRemindText(kind, ctx, cfg) || {}; } catch (e) { /* below */ }
    return {};
  }
  function notify(n) { invoke('notify', { title: n.title, body: n.body }); }
  function announcePrepare(p, cell, cfg) {
    if (cfg.sound === true && soundOwner()) bell('prepare', cfg);
    if (cfg.voice === true && soundOwner()) {
      var d = new Date(nowMs());
      var left = Math.max(0, (p.st - (d.getHours() * 60 + d.getMinutes())) * 60 - d.getSeconds());
      var tx = texts('prepare', { period: p, cell: cell, leftSec: left, next: p, nextCell: cell }, cfg);
      sayReported(str(tx.voice), cfg);
    }
    notify(prepareNotice(p, cell, cfg));
  }
  function sayReported(text, cfg) {
    if (!text) return;
    invoke('probe_report', { data: '播报：' + text });
    speak(text, cfg);
  }
  var cardTimer = null;
  function showCard(kind, p, cell, cfg) {
    var box = $('remindbox'), sched = S.schedule, periods = sched ? sched.periods : [];
    var cells = todayCells();
    box.textContent = '';
    var card = el('div', 'rmcard ' + kind);
    var head = el('div', 'rmhead');
    head.appendChild(el('span', 'rmkind', KIND_TITLE[kind] || '提醒'));
    head.appendChild(el('span', 'rmtime', p.start + '–' + p.end));
    card.appendChild(head);
    var main = el('div', 'rmmain');
    var extra = {}, ctx = { period: p, cell: cell, leftSec: 0 };
    if (kind === 'after') {
      main.appendChild(el('div', 'rmsub', str(cfg.afterText) || DEFAULT_AFTER));
      extra.nextDay = nextSchoolDayFirst(sched, S.calendar, Date.now());
      if (extra.nextDay) main.appendChild(el('div', 'rmnext', '下一个上课日 · ' + extra.nextDay.day + ' · ' + extra.nextDay.text));
      if (extra.nextDay) ctx.afterNext = '下一个上课日 · ' + extra.nextDay.day + ' · ' + extra.nextDay.text;
    } else if (kind === 'end') {
      var np = periodAfter(periods, p), br = breakAfter(periods, p, cells);
      extra.next = np;
      extra.nextCell = np ? cells[np.name] || null : null;
      if (np) {
        var mt = texts('end', { period: p, cell: cell, leftSec: 0, next: np, nextCell: null,
          breakName: br ? br.breakName : undefined, breakMin: br ? br.breakMin : undefined }, cfg);
        main.appendChild(el('div', 'rmsub', str(mt.main)));
        main.appendChild(el('div', 'rmnext', '下一节 ' + np.start + ' ' + bidi((extra.nextCell && extra.nextCell.s) || np.name)));
      } else {
        main.appendChild(el('div', 'rmsub', bidi(p.name) + ' 结束'));
      }
      ctx.next = br && br.next ? br.next : np;
      ctx.nextCell = br && br.next ? br.nextCell : extra.nextCell;
      if (br) { ctx.breakName = br.breakName; ctx.breakMin = br.breakMin; }
    } else {
      main.appendChild(el('div', 'rmsub', bidi(p.name) + (cell && cell.s ? ' · ' + bidi(cell.s) : '')));
      if (cell && cell.t) main.appendChild(el('div', 'rmnext', cell.t));
    }
    card.appendChild(main);
    box.appendChild(card);
    box.hidden = false;
    if (cfg.sound === true && soundOwner()) bell(kind, cfg);
    if (cfg.voice === true && soundOwner()) sayReported(str(texts(kind, ctx, cfg).voice), cfg);
    notify(cardNotice(kind, p, cell, cfg, extra));
    clearTimeout(cardTimer);
    cardTimer = setTimeout(hideCard, kind === 'after' ? 30000 : 4200);
  }
  function hideCard() {
    clearTimeout(cardTimer);
    cardTimer = null;
    var box = $('remindbox');
    box.hidden = true;
    box.textContent = '';
  }

  var prebarMem = null;
  function renderPrebar() {
    var bar = $('prebar'), rc = remindClock(), cfg = rc.cfg, sched = S.schedule;
    var target = null;
    if (S.prebarHold) target = S.prebarHold;
    else if (S.schoolToday !== false && cfg.enabled !== false && cfg.prepare !== false && beforeMin(cfg) > 0 && sched && sched.periods.length) {
      var hit = prebarTargetOf(sched.periods, rc.t, beforeMin(cfg));
      if (hit) target = { period: hit.period, cell: todayCells()[hit.period.name] || null, left: hit.left };
    }
    if (!target) {
      if (!bar.hidden) { bar.hidden = true; bar.classList.remove('pulse'); }
      prebarMem = null;
      return;
    }
    var memKey = isoDate(new Date()) + '|' + target.period.name;
    if (prebarMem !== memKey) {
      prebarMem = memKey;
      bar.textContent = '';
      var inner = el('div', 'pb-in');
      var left = el('div', 'pb-left');
      left.appendChild(el('span', 'pb-dot'));
      left.appendChild(el('span', 'pb-cap', '即将上课'));
      var cd = el('span', 'pb-cd', '距上课还剩 ');
      cd.appendChild(el('b', 'pb-num'));
      left.appendChild(cd);
      var right = el('div', 'pb-right');
      right.appendChild(el('span', 'pb-cap', '下节课是'));
      right.appendChild(el('span', 'pb-subj', (target.cell && target.cell.s) || target.period.name));
      if (target.cell && target.cell.t) right.appendChild(el('span', 'pb-teacher', target.cell.t));
      right.appendChild(el('span', 'pb-time', target.period.start + '–' + target.period.end));
      inner.appendChild(left);
      inner.appendChild(right);
      bar.appendChild(inner);
    }
    if (bar.hidden) {
      bar.hidden = false;
      bar.classList.remove('pulse');
      void bar.offsetWidth;
      bar.classList.add('pulse');
    }
    bar.querySelector('.pb-num').textContent = prebarCount(target.left);
  }

  var audio = { ctx: null, bell: null, speech: null };
  function audioCtx() {
    if (audio.ctx) return audio.ctx;
    var C = win.AudioContext || win.webkitAudioContext;
    if (!C) return null;
    try { audio.ctx = new C(); } catch (e) { audio.ctx = null; }
    return audio.ctx;
  }
  function bell(kind, cfg) {
    try {
      var V = localVolume(win.__REMIND_LOCAL__);
      if (V <= 0) return;
      var plan = bellPlan(str(cfg.bellSet) || 'synth-a', kind);
      if (!plan.file) { synthBell(plan.tones, V); return; }
      if (!audio.bell) audio.bell = new Audio();
      var a = audio.bell;
      a.src = plan.file;
      a.volume = V;
      a.preservesPitch = false;
      a.playbackRate = plan.rate;
      a.defaultPlaybackRate = plan.rate;
      var fallback = bellPlan('synth-a', kind).tones;
      var p = a.play();
      if (p && typeof p.catch === 'function') p.catch(function () { synthBell(fallback, V); });
    } catch (e) { /* sound never stops a reminder */ }
  }
  function synthBell(tones, V) {
    try {
      var ctx = audioCtx();
      if (!ctx) return;
      if (ctx.state === 'suspended' && ctx.resume) ctx.resume().catch(function () {});
      ringTones(ctx, tones, V);
    } catch (e) { /* silence */ }
  }
  function deviceSpeak(text, V) {
    try {
      if (!text || !win.speechSynthesis || typeof win.SpeechSynthesisUtterance !== 'function') return;
      var u = new win.SpeechSynthesisUtterance(text);
      u.lang = 'zh-CN';
      u.rate = 1;
      u.volume = 0.9 * V;
      win.speechSynthesis.speak(u);
    } catch (e) { /* silence */ }
  }
  function speak(text, cfg) {
    if (!soundOwner()) return;
    var V = localVolume(win.__REMIND_LOCAL__);
    var voice = voiceOf(win.__TTS_VOICE__, cfg);
    win.__EFFECTIVE_TTS__ = voice;
    if (!voice) { deviceSpeak(text, V); return; }
    var rate = str(win.__TTS_RATE__) || str(cfg.ttsRate) || '+0%';
    try {
      if (!audio.speech) audio.speech = new Audio();
      var a = audio.speech, done = false;
      var fallback = function () { if (done) return; done = true; deviceSpeak(text, V); };
      a.pause();
      a.onerror = fallback;
      a.src = ttsUrl(apiBase(), voice, rate, text);
      a.volume = Math.min(1, 0.95 * V);
      var p = a.play();
      if (p && typeof p.then === 'function') p.then(function () { done = true; }, fallback);
    } catch (e) { deviceSpeak(text, V); }
  }
  function armAudioUnlock() {
    var evs = ['pointerdown', 'keydown', 'touchstart'];
    var unlock = function () {
      evs.forEach(function (n) { win.removeEventListener(n, unlock, { passive: true, capture: true }); });
      var ctx = audioCtx();
      if (ctx && ctx.state === 'suspended' && ctx.resume) ctx.resume().catch(function () {});
    };
    evs.forEach(function (n) { win.addEventListener(n, unlock, { passive: true, capture: true }); });
  }

  var demoBusy = false;
  function remindDemo() {
    if (demoBusy) return;
    demoBusy = true;
    var ps = S.schedule ? S.schedule.periods : [];
    var first = null;
    for (var i = 0; i < ps.length; i++) if (!ps[i].kind || ps[i].kind === 'class') { first = ps[i]; break; }
    first = first || { name: '第1节', start: '08:00', end: '08:40', st: 480, en: 520 };
    var last = ps.length ? ps[ps.length - 1] : { name: '第8节', start: '16:00', end: '16:40', st: 960, en: 1000 };
    var cells = todayCells();
    var cell = cells[first.name] || { s: '语文', t: '老师' };
    var lastCell = cells[last.name] || null;
    console.log('[提醒测试] 依次演示：预备铃（不弹卡，课前条出场）→ 上课 → 下课 → 放学（每 6 秒一步，与悬浮窗同步）');
    var steps = [
      function (cfg) { announcePrepare(first, cell, cfg); S.prebarHold = { period: first, cell: cell, left: 45 }; renderPrebar(); },
      function (cfg) { S.prebarHold = null; renderPrebar(); showCard('start', first, cell, cfg); },
      function (cfg) { showCard('end', first, cell, cfg); },
      function (cfg) { showCard('after', last, lastCell, cfg); },
    ];
    steps.forEach(function (fn, k) {
      setTimeout(function () {
        try { fn(cfgNow()); } catch (e) { /* keep the demo going */ }
        console.log('[提醒测试] 第 ' + (k + 1) + '/4 步已执行');
        if (k === 3) setTimeout(function () { demoBusy = false; }, 31000);
      }, k * 6000);
    });
  }
  function testVoice() {
    var cfg = cfgNow(), ps = S.schedule ? S.schedule.periods.filter(isLesson) : [];
    if (!ps.length) { speak('上课', cfg); return; }
    var d = new Date(nowMs()), nm = d.getHours() * 60 + d.getMinutes();
    var p = ps.filter(function (q) { return q.st > nm; })[0] || ps[ps.length - 1];
    var cell = todayCells()[p.name] || null;
    var left = Math.max(0, (p.st - nm) * 60 - d.getSeconds());
    var text = str(texts('prepare', { period: p, cell: cell, leftSec: left, next: p, nextCell: cell }, cfg).voice);
    if (soundOwner()) invoke('probe_report', { data: '测试语音播报：' + text });
    speak(text, cfg);
  }
  function clearReminders() {
    hideCard();
    try { if (audio.speech) audio.speech.pause(); } catch (e) { /* ignore */ }
    try { if (win.speechSynthesis) win.speechSynthesis.cancel(); } catch (e) { /* ignore */ }
    // Forget the fired keys, except those whose window is still open: they would ring again next tick.
    var keep = new Set();
    if (S.schedule) {
      var rc = remindClock();
      openWindowKeys(S.schedule.periods, rc.cfg, rc.date, rc.t).forEach(function (k) { if (S.remindFired.has(k)) keep.add(k); });
    }
    S.remindFired = keep;
    S.prebarHold = null;
  }
  function bindReminderEvents() {
    if (shell()) {
      listen('client://remind', function (e) { win.__REMIND_LOCAL__ = e && e.payload && typeof e.payload === 'object' ? e.payload : {}; });
      listen('client://tts', function (e) { win.__TTS_VOICE__ = str(e && e.payload); });
      listen('client://tts-rate', function (e) { win.__TTS_RATE__ = str(e && e.payload); });
      listen('client://clear-reminders', clearReminders);
    }
    var tries = 0;
    var bindVoice = function () {
      if (win.__VOICE_BOUND__) return;
      var a = shell();
      if (a && typeof a.listen === 'function') {
        win.__VOICE_BOUND__ = true;
        listen('client://test-voice', testVoice);
        listen('client://remind-flow-test', remindDemo);
        invoke('probe_report', { data: '语音就绪：出声窗口=' + (win.__SOUND_OWNER__ === true ? 'true' : 'false') });
        return;
      }
      if (tries++ < 20) setTimeout(bindVoice, 300);
    };
    bindVoice();
  }

  /* ================================================================
   * Change feed and its panel
   * ================================================================ */
  var panel = { el: null, timer: null, release: null };
  // The keyboard stays in an open panel or card (the shared UI module holds it).
  function holdFocus(box, first) {
    var UI = root.UI;
    return UI && typeof UI.holdFocus === 'function' ? UI.holdFocus(box, first) : function () {};
  }
  // A day reply carries the remind settings that decide whether changes get
  // the panel; a check answered before the first one would store and
  // acknowledge the changes unseen, so it waits for it.
  var feed = { dayIn: false, due: false };
  function changeMarkKey() { return 'hwChgV2:' + classId(); }
  function checkChanges() {
    if (!S.b) return;
    feed.due = !feed.dayIn;
    if (feed.due) return;
    var mark = markOf(lsGet(changeMarkKey()));
    fetchJson('/api/changes?class=' + encodeURIComponent(classId()) + '&since=' + mark, { cache: 'no-store' })
      .then(function (reply) {
        if (!reply || !reply.ok) return;
        var busy = document.hidden || !!panel.el;
        var plan = planChanges(mark, reply, Date.now(), todayStr(), busy);
        if (plan.store !== null && plan.store !== undefined) lsSet(changeMarkKey(), String(plan.store));
        if (plan.ack !== null && plan.ack !== undefined) ackChanges(plan.ack);
        if (!plan.show || effectiveRemind(S.remind, win.__REMIND_LOCAL__).newHwMode !== 'full') return;
        var dates = [];
        plan.candidates.forEach(function (c) { if (parseIso(str(c.date)) && dates.indexOf(str(c.date)) < 0) dates.push(str(c.date)); });
        Promise.all(dates.map(function (d) {
          return fetchJson(dayPath(d), { cache: 'no-store' })
            .then(function (x) { return x && x.ok ? x : null; }, function () { return null; });
        })).then(function (days) {
          var byDate = {};
          dates.forEach(function (d, i) { byDate[d] = days[i]; });
          openPanel(plan.candidates, byDate);
        });
      }).catch(function () { /* the mark stays; next check sees the same changes */ });
  }
  function ackChanges(id) {
    try {
      fetchJson('/api/changes/ack', {
        method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Class-Code': str(S.b && S.b.code) },
        body: JSON.stringify({ class: classId(), id: id }),
      }).catch(function () {});
    } catch (e) { /* ignored */ }
  }
  function dateTag(d) {
    var t = new Date(), today = isoDate(t), tomorrow = isoDate(new Date(t.getFullYear(), t.getMonth(), t.getDate() + 1));
    if (d === today) return '今天';
    if (d === tomorrow) return '明天';
    var x = parseIso(d);
    return x ? mdText(x) + ' 周' + weekChar(x) : '';
  }
  function itemRow(it) {
    it = obj(it);
    var row = el('div', 'nwitem');
    row.appendChild(el('span', 'nwdot'));
    var box = el('div', 'nwtext');
    var t = str(it.t), x = str(it.x);
    if (t && x && x.indexOf(t) !== 0) box.appendChild(el('div', 'nwttl', t));
    box.appendChild(el('div', 'nwx', x || t));
    if (str(it.r)) box.appendChild(el('div', 'nwrmk', '备注：' + bidi(str(it.r))));
    row.appendChild(box);
    return row;
  }
  function openPanel(changes, byDate) {
    closePanel(true);
    var mask = el('div', 'nwmask');
    var box = el('div', 'nwpanel');
    var head = el('div', 'nwhead');
    head.appendChild(svgEl('<svg class="nwbell" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z"/><path d="M10 20a2 2 0 0 0 4 0"/></svg>'));
    var ht = el('div', 'nwhtext');
    ht.appendChild(el('div', 'nwtitle', panelTitle(changes)));
    ht.appendChild(el('div', 'nwsub', '请同学们留意以下内容，大屏已同步更新'));
    head.appendChild(ht);
    box.appendChild(head);
    var list = el('div', 'nwblocks'), now = new Date();
    changeBlocks(changes).forEach(function (blk) {
      var b = el('div', 'nwblock');
      var bh = el('div', 'nwbhead');
      var sn = el('span', 'nwsubj', blk.subject);
      sn.style.color = subjectColor(blk.subject, S.config.subjects);
      bh.appendChild(sn);
      bh.appendChild(el('span', 'nwtag', dateTag(blk.date)));
      var t0 = new Date(blk.records[0].at);
      bh.appendChild(el('span', 'nwtime', blk.records[0].at && !isNaN(t0.getTime()) ? hhmm(t0) : ''));
      // Only a real date leads anywhere (it becomes the editor link's query).
      if (parseIso(blk.date) && blk.date !== S.dateStr) {
        var go = el('button', 'ghost smbtn', blk.date === todayStr() ? '查看今天' : '查看该日作业');
        go.type = 'button';
        go.addEventListener('click', function () { closePanel(); setView('hw'); pickDate(blk.date); });
        bh.appendChild(go);
      }
      b.appendChild(bh);
      if (blk.del) {
        b.appendChild(el('div', 'nwdel', '（该科当日作业已被清空）'));
      } else {
        var rec = obj(obj(obj(byDate[blk.date]).day).subjects)[blk.subject];
        var ats = blk.records.map(function (r) { return str(r.at); });
        var older = entriesOf(rec).filter(function (e) { return ats.indexOf(str(e.at)) < 0; });
        blk.records.forEach(function (r) {
          if (older.length) {
            var lbl = feedTimeLabel(r.at, now);
            b.appendChild(el('div', 'nwcap', '新布置' + (lbl ? ' · ' + lbl : '')));
          }
          r.items.forEach(function (it) { b.appendChild(itemRow(it)); });
        });
        if (older.length) {
          runsOf(older, function (e) { return str(e.at) || str(obj(rec).updatedAt); }).forEach(function (run) {
            var lbl = feedTimeLabel(run.key, now);
            b.appendChild(el('div', 'nwcap nwold', '已布置' + (lbl ? ' · ' + lbl : '')));
            run.items.forEach(function (it) { b.appendChild(itemRow(it)); });
          });
        }
      }
      list.appendChild(b);
    });
    box.appendChild(list);
    var foot = el('div', 'nwfoot');
    var count = el('span', 'nwcount', '10 秒后自动关闭');
    var ok = el('button', 'primary', '知道了');
    ok.type = 'button';
    ok.addEventListener('click', function () { closePanel(); });
    foot.appendChild(count);
    foot.appendChild(ok);
    box.appendChild(foot);
    mask.appendChild(box);
    mask.addEventListener('click', function (e) { if (e.target === mask) closePanel(); });
    document.body.appendChild(mask);
    panel.el = mask;
    panel.release = holdFocus(box, ok);
    var n = 10;
    panel.timer = setInterval(function () {
      n--;
      count.textContent = n + ' 秒后自动关闭';
      if (n <= 0) closePanel();
    }, 1000);
  }
  function closePanel(now) {
    clearInterval(panel.timer);
    panel.timer = null;
    var m = panel.el;
    panel.el = null;
    if (!m) return;
    panel.release();
    panel.release = null;
    if (now) { m.remove(); return; }
    m.classList.add('fade');
    setTimeout(function () { m.remove(); }, 520);
  }

  /* ================================================================
   * Weather: header button, card, warnings
   * ================================================================ */
  var wx = { reply: null, known: new Set(), card: null, release: null };
  var FALLBACK_ICONS = {
    clear: '<circle class="wsun" cx="12" cy="12" r="4.5"/><path class="wsun" d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4"/>',
    'clear-night': '<path class="wmoon" d="M19 14.5A7.5 7.5 0 0 1 9.5 5a7.5 7.5 0 1 0 9.5 9.5z"/>',
    partly: '<circle class="wsun" cx="8.5" cy="8.5" r="3.2"/><path class="wsun" d="M8.5 2.5v1.2M2.5 8.5h1.2M4.3 4.3l.9.9M12.7 4.3l-.9.9"/><path class="wcloud" d="M9 19h8.5a3.5 3.5 0 0 0 0-7 5 5 0 0 0-9.4 1.5A2.8 2.8 0 0 0 9 19z"/>',
    'partly-night': '<path class="wmoon" d="M12 8.5A5 5 0 0 1 5.5 3a5 5 0 1 0 6.5 5.5z"/><path class="wcloud" d="M9 19h8.5a3.5 3.5 0 0 0 0-7 5 5 0 0 0-9.4 1.5A2.8 2.8 0 0 0 9 19z"/>',
    cloudy: '<path class="wcloud" d="M7 18h10.5a4 4 0 0 0 0-8 6 6 0 0 0-11.3 1.8A3.2 3.2 0 0 0 7 18z"/>',
  };
  var SMALL_CLOUD = '<path class="wcloud" d="M7 14h10a3.5 3.5 0 0 0 0-7 5.5 5.5 0 0 0-10.4 1.6A2.8 2.8 0 0 0 7 14z"/>';
  FALLBACK_ICONS.rain = SMALL_CLOUD + '<path class="wrain" d="M8 17l-1 3M12 17l-1 3M16 17l-1 3"/>';
  FALLBACK_ICONS['heavy-rain'] = SMALL_CLOUD + '<path class="wrain" d="M6 17l-1 3.5M9 17l-1 3.5M12 17l-1 3.5M15 17l-1 3.5M18 17l-1 3.5"/>';
  FALLBACK_ICONS.thunder = SMALL_CLOUD + '<path class="wbolt" d="M12.5 15l-2.5 4h3l-2 4"/>';
  FALLBACK_ICONS.snow = SMALL_CLOUD + '<path class="wsnow" d="M8 18v3M6.7 19.5h2.6M16 18v3M14.7 19.5h2.6M12 20v3M10.7 21.5h2.6"/>';
  FALLBACK_ICONS.fog = SMALL_CLOUD + '<path class="wfog" d="M5 18h14M7 21h10"/>';
  function wxIconMarkup(code) {
    var key = String(wxCode(code)), cat = wxCategory(code);
    var set = win.WX_ICONS && typeof win.WX_ICONS === 'object' ? win.WX_ICONS : {};
    if (typeof set[key] === 'string') return set[key].replace('class="wxi"', 'class="wxi wxi-' + cat + '"');
    return '<svg class="wxi wxi-' + cat + '" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' +
      (FALLBACK_ICONS[cat] || FALLBACK_ICONS.cloudy) + '</svg>';
  }
  function iconHolder(code, cls) {
    var h = el('span', 'wxsvg' + (cls ? ' ' + cls : ''));
    h.appendChild(svgEl(wxIconMarkup(code)));
    return h;
  }
  function loadWeather() {
    fetchJson('/api/weather?class=' + encodeURIComponent(classId()) + '&geo=1', { cache: 'no-store' })
      .then(function (reply) {
        wx.reply = reply && typeof reply === 'object' ? reply : { ok: false };
        paintWxButton();
        checkWarnings();
      }, function () { wx.reply = { ok: false }; paintWxButton(); });
  }
  function paintWxButton() {
    var b = $('wxbtn'), r = wx.reply;
    if (!b) return;
    if (!r || !r.ok) { b.hidden = true; return; }
    var now = obj(r.now);
    var icon = $('wxicon');
    icon.textContent = '';
    icon.appendChild(svgEl(wxIconMarkup(now.icon)));
    $('wxtemp').textContent = bidi(str(now.temp)) + '°';
    $('wxtext').textContent = str(now.text);
    b.hidden = false;
  }
  function checkWarnings() {
    var r = wx.reply;
    if (!r || !r.ok) return;
    newWarnings(wx.known, r.warning).forEach(function (w) {
      notify({ title: '气象预警 · ' + bidi(str(r.name)), body: bidi(str(w.title)) + (str(w.text) ? '：' + bidi(str(w.text)) : '') });
    });
  }
  function openWeatherCard() {
    var r = wx.reply;
    if (!r || !r.ok) return;
    if (wx.card) { wx.card.remove(); wx.card = null; wx.release(); }
    var now = obj(r.now), loc = obj(r.loc);
    var mask = el('div', 'wxmask'), card = el('div', 'wxcard');
    var head = el('div', 'wxhead');
    var ht = el('div', 'wxhtitle');
    ht.appendChild(el('div', 'wxname', bidi(str(r.name) || '本地') + ' · 天气'));
    if (loc.source === 'ip' && str(loc.city)) ht.appendChild(el('div', 'wxsrc', '按访问位置'));
    head.appendChild(ht);
    var x = el('button', 'wxclose', '✕');
    x.type = 'button';
    x.setAttribute('aria-label', '关闭');
    head.appendChild(x);
    card.appendChild(head);
    var nowBox = el('div', 'wxnow');
    nowBox.appendChild(iconHolder(now.icon, 'wxbig'));
    var nt = el('div', 'wxnowtext');
    nt.appendChild(el('div', 'wxtempbig', bidi(str(now.temp)) + '°'));
    nt.appendChild(el('div', 'wxdesc', bidi(str(now.text)) + ' · 体感 ' + bidi(str(now.feels)) + '°'));
    nowBox.appendChild(nt);
    card.appendChild(nowBox);
    var warns = arr(r.warning);
    if (warns.length) {
      var wb = el('div', 'wxwarns');
      warns.forEach(function (w) {
        w = obj(w);
        var item = el('div', 'wxwarn');
        item.appendChild(el('div', 'wxwt', str(w.title) || '气象预警'));
        if (str(w.text)) item.appendChild(el('div', 'wxwx', str(w.text)));
        wb.appendChild(item);
      });
      card.appendChild(wb);
    }
    var hum = now.humidity, dew = now.dew;
    var humText = hum === undefined || hum === null || hum === '' ? '-' : bidi(str(hum)) + '%';
    if (humText !== '-' && dew !== undefined && dew !== null && dew !== '' && Number(dew) !== 0) humText += ' · 露点 ' + bidi(str(dew)) + '°';
    var obs = str(now.obsTime);
    var facts = el('div', 'wxfacts');
    [['湿度', humText], ['风向风力', bidi(str(now.windDir)) + ' ' + bidi(str(now.windScale)) + ' 级'], ['观测时间', obs.length >= 16 ? bidi(obs.slice(11, 16)) : '-']]
      .forEach(function (f) {
        var d = el('div', 'wxfact');
        d.appendChild(el('div', 'wxfk', f[0]));
        d.appendChild(el('div', 'wxfv', f[1]));
        facts.appendChild(d);
      });
    card.appendChild(facts);
    var note = humidityNote(hum, dew);
    if (note) card.appendChild(el('div', 'wxnote', note));
    var hours = arr(r.hours);
    if (hours.length) {
      card.appendChild(el('div', 'wxsec', '未来 12 小时'));
      var hb = el('div', 'wxhours');
      hours.forEach(function (h) {
        h = obj(h);
        var c = el('div', 'wxhour'), t = str(h.time);
        c.appendChild(el('div', 'wxht', t.length >= 16 ? bidi(t.slice(11, 16)) : ''));
        c.appendChild(iconHolder(h.icon));
        c.appendChild(el('div', 'wxhv', bidi(str(h.temp)) + '°'));
        hb.appendChild(c);
      });
      card.appendChild(hb);
    }
    var days = arr(r.days);
    if (days.length) {
      card.appendChild(el('div', 'wxsec', '未来 3 天'));
      var db = el('div', 'wxdays');
      days.forEach(function (dd) {
        dd = obj(dd);
        var row = el('div', 'wxday'), d = parseIso(str(dd.date));
        row.appendChild(el('span', 'wxdd', d ? (d.getMonth() + 1) + '/' + d.getDate() + ' 周' + weekChar(d) : bidi(str(dd.date))));
        row.appendChild(iconHolder(dd.iconDay));
        row.appendChild(el('span', 'wxdt', str(dd.textDay)));
        row.appendChild(el('span', 'wxdr', bidi(str(dd.min)) + '° ~ ' + bidi(str(dd.max)) + '°'));
        db.appendChild(row);
      });
      card.appendChild(db);
    }
    mask.appendChild(card);
    document.body.appendChild(mask);
    wx.card = mask;
    var release = wx.release = holdFocus(card, x);
    var closing = false;
    var close = function () {
      if (closing) return;
      closing = true;
      document.removeEventListener('keydown', onKey);
      release();
      mask.classList.add('closing');
      mask.classList.remove('show');
      setTimeout(function () { mask.remove(); if (wx.card === mask) wx.card = null; }, 240);
    };
    var onKey = function (e) { if (e.key === 'Escape') close(); };
    x.addEventListener('click', close);
    mask.addEventListener('click', function (e) { if (e.target === mask) close(); });
    document.addEventListener('keydown', onKey);
    requestAnimationFrame(function () { mask.classList.add('show'); });
  }

  /* ================================================================
   * Start and tick
   * ================================================================ */
  function tick() {
    var d = new Date(nowMs());
    $('clock').textContent = hhmmss(d);
    $('ckdate').textContent = ckdateText(d);
    renderBand(false);
    remindCheck();
    renderPrebar();
    // Midnight of the device: follow it once when the day changes, not while
    // it differs from the date shown (the server's focus may differ all day).
    var t = todayStr();
    if (S.view === 'hw' && t !== S.seenToday) {
      S.seenToday = t;
      if (S.autoDay && t !== S.dateStr) switchDate(t, true);
    }
  }
  function startBoard(b) {
    S.b = b;
    $('clazz').textContent = str(b.name);
    Array.prototype.forEach.call(document.querySelectorAll('#seg .segbtn'), function (btn) {
      btn.addEventListener('click', function () { setView(btn.getAttribute('data-view')); });
    });
    $('bprev').addEventListener('click', function () { shiftDate(-1); });
    $('bnext').addEventListener('click', function () { shiftDate(1); });
    $('btoday').addEventListener('click', function () { switchDate(todayStr(), false, true); });
    var input = $('ddatein');
    $('ddateL').addEventListener('click', function (e) {
      if (e.target === input) return;
      e.preventDefault();
      try { if (typeof input.showPicker === 'function') { input.showPicker(); return; } } catch (err) { /* fall back */ }
      input.click();
    });
    input.addEventListener('change', function () { if (input.value) pickDate(input.value); });
    $('btnRebind').addEventListener('click', function () {
      try { win.BindFlow.switchClass(function () { location.reload(); }); } catch (e) { /* binding module missing */ }
    });
    $('btnTheme').addEventListener('click', toggleTheme);
    setupTitleBar();
    armAudioUnlock();
    $('islmodes').hidden = true;
    setView(S.view);  // places the thumbs
    requestAnimationFrame(placeThumbs);
    setTimeout(placeThumbs, 260);
    win.addEventListener('resize', placeThumbs);
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(placeThumbs).catch(function () {});
    $('wxbtn').addEventListener('click', openWeatherCard);
    loadSchedule();
    setInterval(loadSchedule, 300000);
    loadWeather();
    setInterval(loadWeather, 1800000);
    switchDate(S.dateStr, false, S.dateStr === todayStr());
    tick();
    setInterval(tick, 1000);
    setTimeout(checkChanges, 1200);
    setInterval(function () {
      if (S.view === 'hw') loadDay(true, true);
      checkChanges();
    }, 30000);
    document.addEventListener('visibilitychange', function () {
      if (document.hidden) return;
      if (S.view === 'hw') loadDay(true, true);
      loadWeather();
      checkChanges();
    });
  }
  function start() {
    var q = new URLSearchParams(location.search);
    bindReminderEvents();
    if (q.get('remindtest') === '1') setTimeout(remindDemo, 1200);
    if (q.get('widget') === '1') {
      S.widget = true;
      document.body.classList.add('page-widget');
      document.title = '课表悬浮窗';
    }
    applyTheme(lsGet('hwTheme'));
    S.dateStr = parseIso(q.get('d')) ? q.get('d') : todayStr();
    if (q.get('view') === 'kb' || q.get('view') === 'hw') S.view = q.get('view');
    var BF = win.BindFlow;
    var b = null;
    try { b = BF && typeof BF.get === 'function' ? BF.get() : null; } catch (e) { b = null; }
    if (b) { startBoard(b); return; }
    try { if (BF && typeof BF.start === 'function') BF.start(function (nb) { startBoard(nb); }); } catch (e) { /* no binding module */ }
  }
  if (typeof document !== 'undefined') {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  }

  // Guarded export of the pure functions for node tests.
  if (typeof module !== 'undefined' && module.exports) module.exports = PURE;
})(typeof window !== 'undefined' ? window : this);
