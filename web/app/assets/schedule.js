'use strict';
// Schedule editor (schedule.html): one class's timetable, periods, reminder
// settings, one-day swaps and board display settings, in five panels that
// each keep their own working copy and are saved separately.
/* global QvlPage */
(function (root) {
  /* ---------- pure helpers ---------- */
  function obj(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function arr(v) { return Array.isArray(v) ? v : []; }
  function str(v) { return typeof v === 'string' ? v : (typeof v === 'number' && isFinite(v) ? String(v) : ''); }
  function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }

  // Local calendar dates.
  function isoDate(d) { return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()); }
  function parseIso(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof s === 'string' ? s : '');
    if (!m) return null;
    var d = new Date(+m[1], +m[2] - 1, +m[3]);
    return d.getMonth() === +m[2] - 1 && d.getDate() === +m[3] ? d : null;
  }
  function weekdayKey(d) { var w = d.getDay(); return String(w === 0 ? 7 : w); }
  function isoWeek(date) {
    var d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
    d.setUTCDate(d.getUTCDate() + 4 - (d.getUTCDay() || 7));
    return Math.ceil(((d - new Date(Date.UTC(d.getUTCFullYear(), 0, 1))) / 86400000 + 1) / 7);
  }
  function mondayOf(d) { var m = new Date(d.getFullYear(), d.getMonth(), d.getDate()); m.setDate(m.getDate() - ((m.getDay() + 6) % 7)); return m; }
  function hasWeekday(grid) {
    grid = obj(grid);
    for (var k = 1; k <= 7; k++) if (has(grid, String(k))) return true;
    return false;
  }
  // The board's B-week rule: weeks counted from the anchor's week (an A week),
  // else even ISO weeks.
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

  // Number fields of the reminder panel, read as the board expects them.
  function wholeOr(v, fallback) {
    var t = String(v === undefined || v === null ? '' : v).trim();
    var n = Number(t);
    return t === '' || !isFinite(n) ? fallback : Math.trunc(n);
  }
  function readBefore(v) { return wholeOr(v, 0); }
  function readOffset(v) { return Math.max(-120, Math.min(120, wholeOr(v, 0))); }
  function readNewHwSec(v) { var n = wholeOr(v, 15); return n === 0 ? 15 : n; }

  var REMIND_DEFAULTS = {
    enabled: true, prepare: true, start: true, end: true, after: true, before: 2, sound: true, voice: false,
    offsetSec: 0, bellSet: 'synth-a', ttsVoice: '', ttsRate: '+0%', newHwMode: 'island', newHwSec: 15,
  };
  function remindCopy(saved) {
    var out = copy(REMIND_DEFAULTS), s = obj(saved);
    Object.keys(s).forEach(function (k) { out[k] = copy(s[k]); });
    return out;
  }
  function boardCopy(saved) {
    var out = { useWeeks: false, countdown: {}, classShow: 'none', hideFrom: '', hideTo: '', weekAnchor: '' }, s = obj(saved);
    Object.keys(s).forEach(function (k) { out[k] = copy(s[k]); });
    return out;
  }

  // Stores a cell (or removes it with null) in a grid; a weekday left without
  // cells goes too, so an emptied B grid counts as empty on the board.
  function setCell(grid, day, name, cell) {
    if (cell) {
      if (!has(grid, day) || !grid[day] || typeof grid[day] !== 'object') grid[day] = {};
      grid[day][name] = cell;
      return;
    }
    if (!has(grid, day)) return;
    delete obj(grid[day])[name];
    if (!Object.keys(obj(grid[day])).length) delete grid[day];
  }

  // The weekday column a swap date is based on: grid B in a B week when it
  // holds anything, else grid A.
  function swapBaseGrid(sched, boardBuf, iso) {
    var d = parseIso(iso);
    if (!d) return {};
    var board = boardBuf || obj(sched.board);
    var useB = isBWeek(board, d) && hasWeekday(sched.gridB);
    return obj(obj(useB ? sched.gridB : sched.grid)[weekdayKey(d)]);
  }
  // The cell a period has on a date: its override (null included), else its base cell, else null.
  function effectiveCell(ovDay, base, name) {
    ovDay = obj(ovDay);
    if (has(ovDay, name)) return ovDay[name] ? obj(ovDay[name]) : null;
    return has(base, name) && base[name] ? obj(base[name]) : null;
  }
  function emptyCell(c) { return !c || !str(c.s); }
  // Exchanges two periods of a date; an empty side becomes null ("当天停上").
  function swapPeriods(ovDay, base, a, b) {
    var ca = effectiveCell(ovDay, base, a), cb = effectiveCell(ovDay, base, b);
    if (emptyCell(ca) && emptyCell(cb)) return { error: '两节当天都没有内容，没有可换的' };
    var day = copy(obj(ovDay));
    day[a] = emptyCell(cb) ? null : copy(cb);
    day[b] = emptyCell(ca) ? null : copy(ca);
    return { day: day };
  }
  function cellText(c) { return bidi(str(c.s)) + (str(c.t) ? ' · ' + bidi(str(c.t)) : ''); }

  // The first "第k节" no row is named yet.
  function newPeriodName(list) {
    var names = arr(list).map(function (p) { return str(obj(p).name).trim(); });
    for (var k = 1; ; k++) if (names.indexOf('第' + k + '节') < 0) return '第' + k + '节';
  }
  // Grid cells are keyed by period name, so names must be there and unique.
  function periodsProblem(list) {
    var seen = {};
    var rows = arr(list);
    for (var i = 0; i < rows.length; i++) {
      var n = str(obj(rows[i]).name).trim();
      if (!n) return '第 ' + (i + 1) + ' 行没有名称，请先填写';
      if (has(seen, n)) return '节次名称重复：' + bidi(n);
      seen[n] = true;
    }
    return '';
  }

  // What a parse reply does: the report line and, for a class without
  // periods, the periods it detected.
  function parseOutcome(reply, hasPeriods) {
    reply = obj(reply);
    if (reply.ok !== true) return { line: str(reply.error) || '没识别出课表', grid: null, periods: null };
    var rep = obj(reply.report);
    var c = typeof rep.cells === 'number' && isFinite(rep.cells) ? rep.cells : 0;
    var det = arr(rep.detectedPeriods);
    if (det.length && !hasPeriods) {
      var periods = det.map(function (p) {
        p = obj(p);
        return { name: str(p.name), start: str(p.start), end: str(p.end), kind: str(p.kind) || 'class' };
      });
      return {
        line: '识别到 ' + c + ' 格、' + periods.length + ' 个节次（已填入作息，保存课表后到「上下课时间」核对）',
        grid: obj(reply.grid), periods: periods,
      };
    }
    var r = arr(rep.unmatchedRows).length;
    return { line: '识别到 ' + c + ' 格' + (r > 0 ? '，' + r + ' 行没对上节次' : ''), grid: obj(reply.grid), periods: null };
  }

  // The class to edit: the address's class and code, else the device's binding.
  function classFrom(search, binding) {
    var q = new URLSearchParams(search || '');
    var id = q.get('class'), code = q.get('code');
    if (id && code) return { id: id, code: code, name: '', campusName: '', fromQuery: true };
    var b = binding && typeof binding === 'object' ? binding : null;
    if (!b || !str(b.id)) return null;
    return { id: str(b.id), code: str(b.code), name: str(b.name), campusName: str(b.campusName), fromQuery: false, binding: b };
  }

  // "返回布置作业": back to the editor the user came from, in its mode. Only
  // the teacher portal's frame gets the embedded editor (no header, no way
  // out of its own); in a window the class of this device's binding goes back
  // to the board's editor with its signatures, any other class to the full
  // teacher editor.
  function backTarget(search, inFrame, binding) {
    if (inFrame) return 'admin.html' + (search || '');
    var q = new URLSearchParams(search || '');
    var id = q.get('class'), code = q.get('code');
    var b = binding && typeof binding === 'object' ? binding : null;
    if (b && str(b.id) && (!id || id === str(b.id))) return 'admin.html';
    if (id && code) return 'admin.html?class=' + encodeURIComponent(id) + '&code=' + encodeURIComponent(code);
    return 'admin.html';
  }

  // Server texts inside our own text: the one rule of apibase.js, loaded first.
  var bidi = QvlPage.bidi;

  var PANELS = {
    kb: { nav: '课表', title: '班级课表', note: '上传 Excel / 粘贴 / 点格子逐格填。上面可切「单周 / 双周」，两套分开编辑。', save: '保存课表', ok: '课表已保存' },
    per: { nav: '上下课时间', title: '上下课时间（本班作息）', note: '本班自己一套；新班为空，可先「填入常见作息」再改。', save: '保存作息', ok: '本班上下课时间已保存' },
    rem: { nav: '提醒', title: '上下课提醒（本班）', note: '预备铃 / 上课 / 下课；提示音由浏览器合成，语音用设备自带。', save: '保存提醒', ok: '本班提醒设置已保存' },
    swap: { nav: '临时换课', title: '临时换课', note: '只影响所选日期的这几节；原始课表不动，随时可恢复。', save: '保存换课', ok: '临时换课已保存' },
    show: { nav: '显示', title: '显示', note: '倒计日与单双周轮换（形态切换已下线，大屏固定完整显示）。', save: '保存显示设置', ok: '显示设置已保存' },
  };

  // The request body of a panel's save.
  function saveBody(sec, st) {
    var id = st.class.id, s = st.sched;
    if (sec === 'kb') return { class: id, grid: s.grid || {}, gridB: s.gridB || {}, pass: st.pass };
    if (sec === 'per') return { class: id, periods: st.perBuf || [], pass: st.pass };
    if (sec === 'rem') return { class: id, remind: st.remBuf || {}, pass: st.pass };
    if (sec === 'swap') return { class: id, overrides: st.ovBuf || {}, pass: st.pass };
    return { class: id, board: st.boardBuf || {}, pass: st.pass };
  }
  // Takes over a save's reply: only the members that panel saved (the reply
  // of one save carries no others), the sent value when the reply lacks it.
  function adoptSave(sec, st, reply, sent) {
    var s = st.sched;
    var pick = function (k, kind) { var v = reply[k]; return kind === 'list' ? (Array.isArray(v) ? v : sent[k]) : (v && typeof v === 'object' && !Array.isArray(v) ? v : sent[k]); };
    if (sec === 'kb') { s.grid = pick('grid'); s.gridB = pick('gridB'); }
    else if (sec === 'per') { s.periods = pick('periods', 'list'); st.perBuf = copy(s.periods); }
    else if (sec === 'rem') { s.remind = pick('remind'); }
    else if (sec === 'swap') { s.overrides = pick('overrides'); st.ovBuf = copy(s.overrides); }
    else { s.board = pick('board'); st.boardBuf = null; }
  }

  var PURE = {
    isoDate: isoDate, parseIso: parseIso, weekdayKey: weekdayKey, isoWeek: isoWeek, isBWeek: isBWeek,
    readBefore: readBefore, readOffset: readOffset, readNewHwSec: readNewHwSec, remindCopy: remindCopy, boardCopy: boardCopy,
    setCell: setCell, swapBaseGrid: swapBaseGrid, effectiveCell: effectiveCell, swapPeriods: swapPeriods,
    newPeriodName: newPeriodName, periodsProblem: periodsProblem, parseOutcome: parseOutcome, classFrom: classFrom,
    backTarget: backTarget,
    saveBody: saveBody, adoptSave: adoptSave,
  };

  /* ---------- page ---------- */
  var REQUEST_MS = 15000; // a stalled reply fails like a network failure
  // The request rules every page shares (apibase.js, loaded first): fetch
  // would refuse a bad header value as if the network had failed.
  var shared = (root && root.QvlPage) || {};
  var WEEKDAYS = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'];
  var KINDS = [['class', '正课'], ['break', '课间'], ['lunch', '午休'], ['service', '课后服务']];
  var VOICES = [['', '晓晓 · 女声（在线）'], ['zh-CN-XiaoyiNeural', '晓伊 · 女声（在线）'], ['zh-CN-YunxiNeural', '云希 · 男声（在线）'],
    ['zh-CN-YunjianNeural', '云健 · 男声（在线）'], ['zh-CN-YunyangNeural', '云扬 · 男声（在线）'], ['__device__', '设备自带嗓声']];
  var RATES = ['-20%', '-10%', '+0%', '+10%', '+20%'].map(function (r) { return [r, r]; });
  var BELLS = [['synth-a', '清脆三音（合成）'], ['synth-b', '上行双音（合成）'], ['bell-wood', '木质双响'], ['bell-brass', '铜铃'], ['bell-chime', '管钟风铃']];
  var HINT_A = '可用 {left} 剩余、{subject} 科目、{name} 节次、{start}/{end} 起止、{teacher} 教师';
  var HINT_B = '；可用 {subject} {teacher} {break} {last}';

  var st = {
    class: null, pass: '', sched: null, perBuf: [], remBuf: null, ovBuf: {}, boardBuf: null,
    wk: 'A', sec: 'kb', swDate: '', loaded: false, saving: false, pasteText: '', report: '', parsing: false,
  };

  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function button(cls, text, onClick) {
    var b = el('button', cls, text);
    b.type = 'button';
    if (onClick) b.addEventListener('click', onClick);
    return b;
  }
  function input(type, value, cls) {
    var i = el('input', cls);
    i.type = type;
    i.value = value;
    return i;
  }
  function select(options, value) {
    var s = el('select');
    options.forEach(function (o) {
      var op = el('option', null, o[1]);
      op.value = o[0];
      s.appendChild(op);
    });
    s.value = value;
    return s;
  }

  function toast(text, ok) {
    var t = el('div', 'toast ' + (ok ? 'ok' : 'err'), text);
    t.setAttribute('role', ok ? 'status' : 'alert');
    var old = document.querySelectorAll('body > .toast');
    for (var i = 0; i < old.length; i++) old[i].parentNode.removeChild(old[i]);
    document.body.appendChild(t);
    setTimeout(function () { if (t.parentNode) t.parentNode.removeChild(t); }, 2600);
  }

  // A network failure answers {ok: false, error: "网络不可用"}, a reply that is
  // not JSON says so with its status; nothing throws.
  function request(method, path, body, json) {
    var headers = { 'X-Class-Code': st.class ? st.class.code : '' };
    if (!shared.headerSafe(headers['X-Class-Code'])) return Promise.resolve({ ok: false, error: shared.CODE_CHARS });
    var opts = { method: method, cache: 'no-store', headers: headers };
    if (json || body !== undefined) headers['Content-Type'] = 'application/json';
    if (body !== undefined) opts.body = JSON.stringify(body);
    var ctl = typeof AbortController === 'function' ? new AbortController() : null, timer = null;
    if (ctl) opts.signal = ctl.signal;
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () { if (ctl) ctl.abort(); reject(new TypeError('timeout')); }, REQUEST_MS);
    });
    var work = Promise.resolve().then(function () { return fetch(path, opts); }).then(function (r) {
      return r.text().then(function (t) {
        var j;
        try { j = JSON.parse(t); } catch (e) { return { ok: false, error: shared.unreadableText(r.status) }; }
        return obj(j);
      });
    });
    return Promise.race([work, late]).then(function (v) { clearTimeout(timer); return v; },
      function () { clearTimeout(timer); return { ok: false, error: '网络不可用' }; });
  }
  function classQuery() { return '?class=' + encodeURIComponent(st.class.id); }

  /* entry and gate */
  function start() {
    var binding = null;
    try { binding = root.BindFlow && root.BindFlow.get ? root.BindFlow.get() : null; } catch (e) { binding = null; }
    st.class = classFrom(location.search, binding);
    $('btnBack').addEventListener('click', function () {
      location.href = backTarget(location.search, window.top !== window, binding);
    });
    if (!st.class) {
      $('gateHint').textContent = '这台设备还没有绑定班级：请先在大屏上绑定，或从教师端进来。';
      $('gateGo').disabled = true;
      $('gatePass').disabled = true;
      return;
    }
    var full = '';
    if (st.class.binding) {
      try { full = root.BindFlow.fullName(st.class.binding); } catch (e) { full = bidi(st.class.name); }
    }
    $('className').textContent = full;
    $('className').hidden = !full;
    $('gateGo').addEventListener('click', enter);
    $('gatePass').addEventListener('keydown', function (e) { if (e.key === 'Enter') { e.preventDefault(); enter(); } });
    $('btnReload').addEventListener('click', load);
    $('btnSave').addEventListener('click', save);
    Array.prototype.forEach.call($('nav').querySelectorAll('button'), function (b) {
      b.addEventListener('click', function () { st.sec = b.getAttribute('data-sec'); draw(); });
    });
    st.swDate = isoDate(new Date());
    // In a frame (the teacher portal's editor) the surrounding page keeps the focus.
    if (window.top === window) $('gatePass').focus();
  }

  function enter() {
    var pass = $('gatePass').value.trim();
    if (!pass || $('gateGo').disabled) return;
    st.pass = pass;
    $('gateGo').disabled = true;
    request('GET', '/api/schedule' + classQuery(), undefined, true).then(function (r) {
      $('gateGo').disabled = false;
      if (r.ok !== true) {
        $('gateErr').textContent = str(r.error) || '班级码校验未通过';
        $('gateErr').hidden = false;
        return;
      }
      $('gate').hidden = true;
      load();
    });
  }

  function load() {
    st.loaded = false;
    $('btnSave').disabled = true;
    $('btnReload').disabled = true;
    $('loadErrText').textContent = '读取中…';
    Promise.all([request('GET', '/api/schedule' + classQuery()), request('GET', '/api/periods' + classQuery())]).then(function (r) {
      var s = r[0], p = r[1];
      $('btnReload').disabled = false;
      // Both are needed: a save from a half-read class would overwrite its data with blanks.
      var bad = s.ok !== true ? s : p.ok !== true ? p : null;
      if (bad) {
        $('loadErrText').textContent = str(bad.error) || '服务器的回复读不出来';
        $('loadErr').hidden = false;
        $('app').hidden = true;
        return;
      }
      st.sched = {
        periods: Array.isArray(s.periods) ? s.periods : arr(p.periods),
        grid: obj(s.grid), gridB: obj(s.gridB), overrides: obj(s.overrides), board: obj(s.board),
        remind: obj(p.remind), prefill: arr(p.prefill),
      };
      st.perBuf = copy(st.sched.periods);
      st.remBuf = null;
      st.boardBuf = null;
      st.ovBuf = copy(st.sched.overrides);
      st.loaded = true;
      $('loadErr').hidden = true;
      $('app').hidden = false;
      draw();
    });
  }

  /* drawing */
  function draw() {
    var p = PANELS[st.sec];
    var btn = $('btnSave');
    if (!st.saving) btn.textContent = p.save || '保存';
    btn.disabled = st.saving || !st.loaded;
    Array.prototype.forEach.call($('nav').querySelectorAll('button'), function (b) {
      var on = b.getAttribute('data-sec') === st.sec;
      b.classList.toggle('on', on);
      if (on) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
    });
    $('panelTitle').textContent = p.title;
    $('panelNote').textContent = p.note;
    var n = st.sched.periods.length;
    $('stateHint').textContent = n ? '本班作息 ' + n + ' 节' : '本班还没有作息';
    var body = $('panelBody');
    // A redraw replaces the controls: the one that had focus gets it back.
    var active = document.activeElement;
    var focusKey = active && body.contains(active) ? active.getAttribute('data-key') : null;
    body.textContent = '';
    body.setAttribute('data-sec', st.sec);
    ({ kb: drawKb, per: drawPer, rem: drawRem, swap: drawSwap, show: drawShow })[st.sec](body);
    if (focusKey) {
      var again = Array.prototype.filter.call(body.querySelectorAll('[data-key]'), function (e) { return e.getAttribute('data-key') === focusKey; })[0];
      if (again) again.focus();
    }
  }

  function segmented(options, value, onPick, label) {
    var box = el('div', 'scseg');
    box.setAttribute('role', 'group');
    if (label) box.setAttribute('aria-label', label);
    options.forEach(function (o) {
      var b = button('segbtn' + (o[0] === value ? ' on' : ''), o[1], function () { onPick(o[0]); });
      b.setAttribute('aria-pressed', o[0] === value ? 'true' : 'false');
      b.setAttribute('data-key', (label || '') + ':' + o[0]);
      box.appendChild(b);
    });
    return box;
  }

  function periodTimes(p) { return bidi(str(p.start)) + '–' + bidi(str(p.end)); }

  /* timetable panel */
  function drawKb(body) {
    var s = st.sched;
    var bar = el('div', 'sckbbar');
    bar.appendChild(segmented([['A', '单周'], ['B', '双周']], st.wk, function (w) { st.wk = w; draw(); }, '单双周'));
    body.appendChild(bar);
    if (!s.periods.length) {
      body.appendChild(el('p', 'scempty', '本班还没有上下课时间：先到「上下课时间」里填一份，课表就能按节次编辑了。'));
    } else {
      var grid = st.wk === 'B' ? s.gridB : s.grid;
      var wrap = el('div', 'scgridwrap');
      var table = el('table', 'scgrid');
      var hr = el('tr');
      hr.appendChild(el('th', 'scph', '节次'));
      WEEKDAYS.forEach(function (w) { hr.appendChild(el('th', null, w)); });
      var thead = el('thead');
      thead.appendChild(hr);
      table.appendChild(thead);
      var tbody = el('tbody');
      s.periods.forEach(function (p) {
        p = obj(p);
        var name = str(p.name);
        var tr = el('tr');
        if (p.kind && p.kind !== 'class') tr.className = 'screst';
        var th = el('th', 'scph');
        th.appendChild(el('div', 'scpn', name));
        th.appendChild(el('div', 'scpt', periodTimes(p)));
        tr.appendChild(th);
        for (var k = 1; k <= 7; k++) tr.appendChild(gridCell(grid, String(k), name));
        tbody.appendChild(tr);
      });
      table.appendChild(tbody);
      wrap.appendChild(table);
      body.appendChild(wrap);
    }
    body.appendChild(importBox());
  }

  function gridCell(grid, day, name) {
    var td = el('td');
    var cell = has(obj(grid[day]), name) && grid[day][name] ? obj(grid[day][name]) : null;
    var b = button('sccell', null, function () { editCell(day, name, cell); });
    b.setAttribute('data-key', 'cell:' + day + ':' + name);
    b.appendChild(el('span', 'scsub', cell && str(cell.s) ? str(cell.s) : '—'));
    if (cell && str(cell.t)) b.appendChild(el('span', 'sctea', str(cell.t)));
    b.setAttribute('aria-label', WEEKDAYS[+day - 1] + ' ' + bidi(name) + '：' + (cell && str(cell.s) ? cellText(cell) : '空'));
    if (cell) td.className = 'on';
    td.appendChild(b);
    return td;
  }

  function editCell(day, name, cell) {
    var subject = window.prompt('科目（留空＝清空这一格）', cell ? str(cell.s) : '');
    if (subject === null) return;
    var grid = st.wk === 'B' ? st.sched.gridB : st.sched.grid;
    if (!subject.trim()) {
      setCell(grid, day, name, null);
    } else {
      var teacher = window.prompt('教师（可留空）', cell ? str(cell.t) : '');
      setCell(grid, day, name, { s: subject.trim(), t: (teacher || '').trim() });
    }
    draw();
  }

  function importBox() {
    var box = el('div', 'scimport');
    var row = el('div', 'scimprow');
    var file = el('input');
    file.type = 'file';
    file.accept = '.xlsx,.xlsm,.csv,.tsv,.txt';
    file.hidden = true;
    file.addEventListener('change', function () {
      var f = file.files && file.files[0];
      if (!f) return;
      var reader = new FileReader();
      reader.onload = function () { parse({ class: st.class.id, name: f.name, file: String(reader.result) }); };
      reader.onerror = function () { parseDone({ ok: false, error: '网络不可用' }); };
      reader.readAsDataURL(f);
      file.value = ''; // the same file can be chosen again
    });
    var up = button('btn', '上传表格文件', function () { file.click(); });
    up.disabled = st.parsing;
    row.appendChild(up);
    row.appendChild(file);
    row.appendChild(el('span', 'schint', '支持 Excel、CSV、TSV 或文本文件'));
    box.appendChild(row);
    var ta = el('textarea', 'scpaste');
    ta.placeholder = '或粘贴课表内容';
    ta.rows = 4;
    ta.value = st.pasteText;
    ta.setAttribute('aria-label', '粘贴课表内容');
    ta.addEventListener('input', function () { st.pasteText = ta.value; });
    box.appendChild(ta);
    var go = button('btn', '解析', function () {
      if (!ta.value.trim()) { toast('请先粘贴课表内容'); return; }
      parse({ class: st.class.id, text: ta.value });
    });
    go.disabled = st.parsing;
    var row2 = el('div', 'scimprow');
    row2.appendChild(go);
    var rep = el('span', 'screport', st.report);
    rep.setAttribute('role', 'status');
    row2.appendChild(rep);
    box.appendChild(row2);
    return box;
  }

  function parse(body) {
    st.parsing = true;
    if (st.sec === 'kb') draw();
    request('POST', '/api/schedule/parse', body).then(parseDone);
  }

  function parseDone(reply) {
    st.parsing = false;
    var out = parseOutcome(reply, st.sched.periods.length > 0);
    if (out.grid) {
      if (st.wk === 'B') st.sched.gridB = out.grid; else st.sched.grid = out.grid;
    }
    if (out.periods) st.perBuf = out.periods;
    st.report = out.line;
    if (st.sec === 'kb') draw();
  }

  /* periods panel */
  function drawPer(body) {
    var list = st.perBuf;
    if (!list.length) body.appendChild(el('p', 'scempty', '本班还没有作息。点下面的「填入常见作息」，再按本班实际改动。'));
    var rows = el('div', 'scperlist');
    list.forEach(function (p, i) {
      p = obj(p);
      list[i] = p;
      var row = el('div', 'scperrow');
      var name = input('text', str(p.name), 'scpname');
      name.setAttribute('aria-label', '名称');
      name.addEventListener('input', function () { p.name = name.value.trim(); });
      var s = input('time', str(p.start) || '08:00');
      s.setAttribute('aria-label', '开始');
      s.addEventListener('input', function () { p.start = s.value; });
      var e = input('time', str(p.end) || '08:40');
      e.setAttribute('aria-label', '结束');
      e.addEventListener('input', function () { p.end = e.value; });
      var kind = select(KINDS, str(p.kind) || 'class');
      kind.setAttribute('aria-label', '类型');
      kind.addEventListener('change', function () { p.kind = kind.value; });
      var up = button('iconbtn', '↑', function () {
        if (i === 0) return;
        list[i] = list[i - 1];
        list[i - 1] = p;
        draw();
      });
      up.setAttribute('aria-label', '上移');
      up.title = '上移';
      if (i === 0) up.classList.add('off');
      var del = button('iconbtn scdel', '×', function () { list.splice(i, 1); draw(); });
      del.setAttribute('aria-label', '删除');
      del.title = '删除';
      row.appendChild(name);
      var times = el('span', 'sctimes');
      times.appendChild(s);
      times.appendChild(el('span', 'scdash', '–'));
      times.appendChild(e);
      row.appendChild(times);
      row.appendChild(kind);
      var acts = el('span', 'scacts');
      acts.appendChild(up);
      acts.appendChild(del);
      row.appendChild(acts);
      rows.appendChild(row);
    });
    body.appendChild(rows);
    var btns = el('div', 'scimprow');
    btns.appendChild(button('btn', '填入常见作息（可改）', function () {
      st.perBuf = st.sched.prefill.map(function (p) { p = copy(obj(p)); p.kind = str(p.kind) || 'class'; return p; });
      draw();
    }));
    btns.appendChild(button('btn', '＋ 新增一节', function () {
      list.push({ name: newPeriodName(list), start: '08:00', end: '08:40', kind: 'class' });
      draw();
    }));
    body.appendChild(btns);
  }

  /* reminders panel */
  // A row of a setting: label and hint, its controls at the side (text
  // fields, "wide", go under the label in a narrow window).
  function row(label, control, hint, wide) {
    var r = el('div', 'scrow' + (wide ? ' wide' : ''));
    var t = el('div', 'scrowtext');
    t.appendChild(el('div', 'scrowlabel', label));
    if (hint) t.appendChild(el('div', 'scrowhint', hint));
    r.appendChild(t);
    var c = el('div', 'scrowctl');
    (Array.isArray(control) ? control : [control]).forEach(function (x) { c.appendChild(x); });
    r.appendChild(c);
    return r;
  }

  function drawRem(body) {
    if (!st.remBuf) st.remBuf = remindCopy(st.sched.remind);
    var R = st.remBuf;
    function toggle(key) {
      var on = !!R[key];
      var b = button('btn sctog' + (on ? ' primary' : ''), on ? '已开启' : '已关闭', function () { R[key] = !R[key]; draw(); });
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
      b.setAttribute('data-key', key);
      return b;
    }
    function num(key, min, max, read) {
      var i = input('number', R[key] === undefined || R[key] === null ? '' : String(R[key]), 'scnum');
      i.min = String(min);
      i.max = String(max);
      i.step = '1';
      i.setAttribute('data-key', key);
      i.addEventListener('input', function () { R[key] = read(i.value); });
      return i;
    }
    function text(key, max, placeholder) {
      var i = input('text', typeof R[key] === 'string' ? R[key] : '', 'sctext');
      i.maxLength = max;
      if (placeholder) i.placeholder = placeholder;
      i.setAttribute('data-key', key);
      i.addEventListener('input', function () { R[key] = i.value; });
      return i;
    }
    function pick(key, options) {
      var s = select(options, str(R[key]));
      s.setAttribute('data-key', key);
      s.addEventListener('change', function () { R[key] = s.value; });
      return s;
    }
    var rows = [
      row('上下课提醒', toggle('enabled'), '关闭后本班大屏不再弹提醒'),
      row('预备铃', toggle('prepare'), '上课前响铃一次，分钟数见下；画面上只有课前条，不弹全屏卡'),
      row('上课提醒', toggle('start'), '每节课开始'),
      row('下课提醒', toggle('end'), '每节课结束，并显示下一节'),
      row('放学提醒', toggle('after'), '当天最后一节（含课后服务）结束后弹一次，停留 30 秒'),
      row('预备铃提前', num('before', 0, 20, readBefore), '0–20 分钟，默认 2'),
      row('预备铃遮罩文字', text('maskPrepare', 60, '即将上课'), HINT_A, true),
      row('上课遮罩文字', text('maskStart', 60, '上课'), HINT_A, true),
      row('下课遮罩文字', text('maskEnd', 60, '课间休息'), HINT_A, true),
      row('放学遮罩文字', text('maskAfter', 60, '放学'), HINT_A, true),
      row('下课正文（留空=自动）', text('overlayEndText', 60), HINT_A, true),
      row('正文显示完整播报语', toggle('voiceAsOverlay'), '开启后条上显示要念的整句话'),
      row('播报：即将上课', text('voicePrepare', 120), '开头那句' + HINT_B, true),
      row('播报：打上课铃', text('voiceStart', 120), '默认就一个字' + HINT_B, true),
      row('播报：下课', text('voiceEnd', 120), '含 {break}/{last}' + HINT_B, true),
      row('播报：放学', text('voiceAfter', 120), '放学后播一句' + HINT_B, true),
      row('放学正文', text('afterText', 120, '今天的课程到此结束，请同学们整理好物品，有序放学。'), '放学卡片上显示的话；卡片下方会自动附下一个上课日的第一节', true),
      row('铃声对齐偏移', num('offsetSec', -120, 120, readOffset), '-120–120 秒：电铃比系统快填正数；只影响提醒与课前条，顶栏时钟不变'),
      row('提示音预设', pick('bellSet', BELLS), '同一份铃声按提醒类型变调：预备稍高、下课/放学稍低', true),
      row('语音音色', pick('ttsVoice', VOICES), '在线嗓声走服务器合成，断网自动退回设备嗓声', true),
      row('语音语速', pick('ttsRate', RATES)),
      row('新作业提示', [pick('newHwMode', [['island', '岛上提醒（推荐，不打扰）'], ['off', '不提示'], ['full', '全屏播报（旧行为）']]),
        num('newHwSec', 5, 120, readNewHwSec)], '岛上那条显示多少秒（5–120）', true),
      row('显示教师名', toggle('showTeacherName'), '开启后显示教师名'),
    ];
    var list = el('div', 'scrows');
    rows.forEach(function (r) { list.appendChild(r); });
    var note = el('div', 'scnote');
    note.appendChild(el('div', 'scrowlabel', '提示音与语音播报'));
    note.appendChild(el('div', 'scrowhint', '网页端不出声，声音只在客户端里响；这里的音色/语速面向本班，客户端「提醒与通知」里的本机选择（含音量）优先'));
    list.appendChild(note);
    body.appendChild(list);
  }

  /* swaps panel */
  function drawSwap(body) {
    var s = st.sched, date = st.swDate;
    var bar = el('label', 'scdatebar');
    bar.appendChild(el('span', 'scrowlabel', '选择日期'));
    var d = input('date', date);
    d.addEventListener('change', function () { if (parseIso(d.value)) { st.swDate = d.value; draw(); } });
    bar.appendChild(d);
    body.appendChild(bar);
    var ovDay = obj(st.ovBuf[date]);
    var done = el('div', 'scswapdone');
    Object.keys(ovDay).forEach(function (name) {
      var c = ovDay[name];
      done.appendChild(el('div', 'scswapline', '已换：' + bidi(name) + ' → ' + (c ? cellText(obj(c)) : '当天停上')));
    });
    if (done.firstChild) body.appendChild(done);
    if (!s.periods.length) {
      body.appendChild(el('p', 'scempty', '本班还没有上下课时间：先到「上下课时间」里填一份。'));
      return;
    }
    var base = swapBaseGrid(s, st.boardBuf, date);
    var list = el('div', 'scswaplist');
    s.periods.forEach(function (p) {
      p = obj(p);
      var name = str(p.name);
      var r = el('div', 'scswaprow');
      var info = el('div', 'scswapinfo');
      info.appendChild(el('div', 'scswapname', bidi(name) + '\u3000' + periodTimes(p)));
      var state = '按原课表', changed = has(ovDay, name);
      if (changed && ovDay[name] === null) state = '当天停上';
      else if (changed && str(obj(ovDay[name]).s)) state = cellText(obj(ovDay[name]));
      var stEl = el('div', 'scswapstate' + (state === '按原课表' ? '' : ' on'), state);
      info.appendChild(stEl);
      r.appendChild(info);
      var acts = el('div', 'scswapacts');
      [['改这一节', changePeriod], ['恢复', restorePeriod], ['互换', function (n) { exchange(n, base); }]].forEach(function (a) {
        var b = button('btn', a[0], function () { a[1](name); });
        b.setAttribute('data-key', 'swap:' + a[0] + ':' + name);
        acts.appendChild(b);
      });
      r.appendChild(acts);
      list.appendChild(r);
    });
    body.appendChild(list);
  }

  function ovDayOf(date) {
    if (!st.ovBuf[date] || typeof st.ovBuf[date] !== 'object') st.ovBuf[date] = {};
    return st.ovBuf[date];
  }
  function tidyDay(date) { if (!Object.keys(obj(st.ovBuf[date])).length) delete st.ovBuf[date]; }

  function changePeriod(name) {
    var date = st.swDate, cur = obj(obj(st.ovBuf[date])[name]);
    var subject = window.prompt('这一节改成什么科目？（留空 = 当天停上）', str(cur.s));
    if (subject === null) return;
    if (!subject.trim()) {
      ovDayOf(date)[name] = null;
    } else {
      var teacher = window.prompt('教师（可留空）', str(cur.t));
      ovDayOf(date)[name] = { s: subject.trim(), t: (teacher || '').trim() };
    }
    draw();
  }

  function restorePeriod(name) {
    var day = st.ovBuf[st.swDate];
    if (day && typeof day === 'object') delete day[name];
    tidyDay(st.swDate);
    draw();
  }

  function exchange(name, base) {
    var others = st.sched.periods.map(function (p) { return str(obj(p).name); }).filter(function (n) { return n !== name; });
    if (!others.length) { toast('没有其它节次可互换'); return; }
    var answer = window.prompt('与哪一节互换？（可换：' + others.map(bidi).join('、') + '）', others[0]);
    if (answer === null) return;
    var other = answer.trim();
    if (others.indexOf(other) < 0) { toast('没有这个节次'); return; }
    var out = swapPeriods(st.ovBuf[st.swDate], base, name, other);
    if (out.error) { toast(out.error); return; }
    st.ovBuf[st.swDate] = out.day;
    draw();
  }

  /* display panel */
  function drawShow(body) {
    if (!st.boardBuf) st.boardBuf = boardCopy(st.sched.board);
    var B = st.boardBuf;
    var set = function (k) { return function (v) { B[k] = v; draw(); }; };
    var from = input('time', str(B.hideFrom));
    from.setAttribute('aria-label', '开始');
    from.addEventListener('input', function () { B.hideFrom = from.value; });
    var to = input('time', str(B.hideTo));
    to.setAttribute('aria-label', '结束');
    to.addEventListener('input', function () { B.hideTo = to.value; });
    var anchor = input('date', str(B.weekAnchor));
    anchor.addEventListener('input', function () { B.weekAnchor = anchor.value; });
    var cd = obj(B.countdown);
    var cdName = input('text', str(cd.name), 'sctext sccdname');
    cdName.maxLength = 12;
    cdName.placeholder = '名称';
    cdName.setAttribute('aria-label', '倒计日名称');
    var cdDate = input('date', str(cd.date));
    cdDate.setAttribute('aria-label', '倒计日日期');
    var cdSet = function () { B.countdown = { name: cdName.value.trim(), date: cdDate.value }; };
    cdName.addEventListener('input', cdSet);
    cdDate.addEventListener('input', cdSet);
    var span = el('span', 'sctimes');
    span.appendChild(from);
    span.appendChild(el('span', 'scdash', '–'));
    span.appendChild(to);
    var list = el('div', 'scrows');
    [
      row('上课显示策略', segmented([['none', '不启用'], ['island', '收起信息带'], ['focus', '专注模式']], str(B.classShow) || 'none', set('classShow'), '上课显示策略'),
        '上课时教室要放课件：收起信息带，或连作业一起收、只留课表视图；下课自动恢复', true),
      row('隐藏时段', span, '这段时间内信息带自动收起（可与上课显示策略同时用）；留空＝不启用'),
      row('单双周轮换', segmented([[false, '关闭'], [true, '开启']], !!B.useWeeks, set('useWeeks'), '单双周轮换'),
        '开启后双周使用「双周课表」（在课表面板里切到双周填）'),
      row('学期第一周', anchor, '填开学第一周的任意一天（自动取那一周为第 1 周）。「单双周轮换」关闭时此无效；留空＝按自然周奇偶'),
      row('倒计日', [cdName, cdDate], '例如「中考 2027-06-13」，大屏信息带显示还剩多少天', true),
    ].forEach(function (r) { list.appendChild(r); });
    body.appendChild(list);
  }

  /* saving */
  function save() {
    if (!st.loaded || st.saving) return;
    var sec = st.sec;
    if (sec === 'per') {
      var problem = periodsProblem(st.perBuf);
      if (problem) { toast(problem); return; }
    }
    var path = sec === 'per' || sec === 'rem' ? '/api/periods' : '/api/schedule';
    // The button is disabled while it saves, which takes its focus away.
    var hadFocus = document.activeElement === $('btnSave');
    st.saving = true;
    $('btnSave').disabled = true;
    $('btnSave').textContent = '保存中…';
    // The gate checks the class code only, so a wrong password shows first
    // here: ask for it again and repeat the save, the working copies untouched.
    var attempt = function () {
      var body = saveBody(sec, st);
      return request('PUT', path, body).then(function (r) {
        if (r.ok === true || str(r.error).indexOf('密码') < 0) return { reply: r, body: body };
        return askPass(str(r.error)).then(function (pass) {
          if (!pass) return { reply: r, body: body };
          st.pass = pass;
          return attempt();
        });
      });
    };
    attempt().then(function (done) {
      var r = done.reply;
      st.saving = false;
      if (r.ok !== true) {
        toast(str(r.error) || '保存失败');
      } else {
        adoptSave(sec, st, r, done.body);
        toast(PANELS[sec].ok, true);
      }
      draw();
      var now = document.activeElement;
      if (hadFocus && (!now || now === document.body)) $('btnSave').focus();
    });
  }

  // The edit password after a refused save, in a masked field (a classroom
  // screen is public): resolves with the text, or '' when cancelled.
  function askPass(why) {
    return new Promise(function (resolve) {
      var mask = el('div', 'mask');
      var box = el('form', 'dialog scpass');
      box.setAttribute('role', 'dialog');
      box.setAttribute('aria-modal', 'true');
      var title = el('h2', 'scdtitle', '需要布置密码');
      title.id = 'scPassTitle';
      box.setAttribute('aria-labelledby', title.id);
      box.appendChild(title);
      box.appendChild(el('p', 'scdtext', '这次没能保存：' + bidi(why || '编辑密码不正确') + '。请重新输入本班布置密码，确定后再保存一次；改动都还留在页面上。'));
      var inp = input('password', '');
      inp.maxLength = 12;
      inp.placeholder = '布置密码';
      inp.autocomplete = 'off';
      inp.setAttribute('inputmode', 'numeric');
      inp.setAttribute('aria-label', '布置密码');
      box.appendChild(inp);
      var err = el('div', 'scgerr', '请输入布置密码');
      err.setAttribute('role', 'alert');
      err.hidden = true;
      box.appendChild(err);
      var row = el('div', 'scdbtns');
      var ok = el('button', 'btn primary', '确定并保存');
      ok.type = 'submit';
      row.appendChild(button('btn', '取消', function () { done(''); }));
      row.appendChild(ok);
      box.appendChild(row);
      mask.appendChild(box);
      var release = null;
      var done = function (v) {
        if (mask.parentNode) mask.parentNode.removeChild(mask);
        if (release) release();
        resolve(v);
      };
      box.addEventListener('submit', function (e) {
        e.preventDefault();
        var v = inp.value.trim();
        if (!v) { err.hidden = false; inp.focus(); return; }
        done(v);
      });
      mask.addEventListener('click', function (e) { if (e.target === mask) done(''); });
      document.body.appendChild(mask);
      if (root.UI && typeof root.UI.holdFocus === 'function') release = root.UI.holdFocus(box, inp);
      else inp.focus();
    });
  }

  if (typeof document !== 'undefined' && typeof window !== 'undefined') {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  }

  // Guarded export of the pure functions for node tests.
  if (typeof module !== 'undefined' && module.exports) module.exports = PURE;
})(typeof window !== 'undefined' ? window : this);
