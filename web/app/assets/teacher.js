'use strict';
// Teacher portal (teacher.html): the teacher's own list of classes on this
// device with today's homework status, a full-screen frame that opens the
// homework or the schedule editor of a class, and a copy of today's homework
// to other classes. Entry is guarded by a per-session gate.
/* global QvlPage */
(function (root) {
  /* ---------- pure helpers ---------- */
  function obj(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function arr(v) { return Array.isArray(v) ? v : []; }
  function str(v) { return typeof v === 'string' ? v : (typeof v === 'number' && isFinite(v) ? String(v) : ''); }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }

  // The stored class list, read defensively: anything but a list of classes
  // with an id counts as nothing, and an id is listed once.
  function parseClasses(raw) {
    var list;
    try { list = JSON.parse(raw); } catch (e) { return []; }
    var seen = {}, out = [];
    arr(list).forEach(function (c) {
      c = obj(c);
      var id = str(c.id);
      if (!id || Object.prototype.hasOwnProperty.call(seen, id)) return;
      seen[id] = true;
      out.push({ id: id, code: str(c.code).trim().toUpperCase(), name: str(c.name), campusName: str(c.campusName) });
    });
    return out;
  }

  // Server texts inside our own text: the one rule of apibase.js, loaded first.
  var bidi = QvlPage.bidi;

  function label(c) {
    c = obj(c);
    return str(c.campusName) ? bidi(str(c.campusName)) + ' · ' + bidi(str(c.name)) : str(c.name);
  }

  // Today's homework of one class from its day reply.
  function statusOf(reply) {
    reply = obj(reply);
    var ok = reply.ok === true, subjects = 0, items = 0;
    if (ok) {
      var subs = obj(obj(reply.day).subjects);
      Object.keys(subs).forEach(function (k) {
        var n = arr(obj(subs[k]).entries).length;
        if (n > 0) { subjects++; items += n; }
      });
    }
    return { ok: ok, subjects: subjects, items: items };
  }

  function figures(classes, status) {
    var n = arr(classes).length, d = 0, total = 0;
    arr(classes).forEach(function (c) {
      var s = status[c.id];
      if (s && s.items > 0) d++;
      if (s) total += s.items;
    });
    return { n: n, d: d, pending: Math.max(0, n - d), coverage: n ? Math.round(100 * d / n) : 0, total: total };
  }

  function statusText(s) {
    if (!s) return { state: 'wait', text: '' };
    if (!s.ok) return { state: 'fail', text: '状态读取失败' };
    if (s.items > 0) return { state: 'done', text: '今日已布置 ' + s.subjects + ' 科 / ' + s.items + ' 项' };
    return { state: 'todo', text: '今日尚未布置' };
  }

  // Below the anchor, right-aligned to it, kept 8 px inside the window; above
  // it when it would end lower than that.
  function menuPosition(anchor, w, h, winW, winH) {
    var left = Math.min(Math.max(8, anchor.right - w), winW - w - 8);
    var top = anchor.bottom + 6;
    if (top + h > winH - 8) top = Math.max(8, anchor.top - h - 6);
    return { left: left, top: top };
  }

  function copyMessage(results) {
    var a = 0, f = 0;
    arr(results).forEach(function (r) {
      r = obj(r);
      if (typeof r.added === 'number' && isFinite(r.added)) a += r.added;
      if (r.error) f++;
    });
    return { text: '复制完成：新增 ' + a + ' 条' + (f > 0 ? '，' + f + ' 个班失败' : ''), failed: f };
  }

  function editorQuery(c) {
    return 'embed=1&class=' + encodeURIComponent(c.id) + '&code=' + encodeURIComponent(c.code);
  }

  // Header values must be ASCII: the name travels percent-encoded.
  function actorHeader(name) {
    try { return encodeURIComponent(str(name)); } catch (e) { return ''; }
  }

  // The signature line: a stored name that already ends in 老师 gets no second one.
  function signLabel(name) {
    var n = str(name).trim();
    if (!n) return '未署名老师';
    return /老师$/.test(n) ? bidi(n) : bidi(n) + ' 老师';
  }

  var PURE = {
    signLabel: signLabel,
    parseClasses: parseClasses, label: label, statusOf: statusOf, figures: figures, statusText: statusText,
    menuPosition: menuPosition, copyMessage: copyMessage, editorQuery: editorQuery, actorHeader: actorHeader,
  };

  /* ---------- page ---------- */
  var REQUEST_MS = 15000;
  var LIST_KEY = 'hwTeacherClasses', NAME_KEY = 'hwTeacherName', OK_KEY = 'hwTeacherOk';
  var NET = '网络异常，请重试';
  // The request rules every page shares (apibase.js, loaded first); a class
  // code ends up in the editors' headers.
  var shared = (root && root.QvlPage) || {};
  var headerSafe = shared.headerSafe, CODE_CHARS = shared.CODE_CHARS;
  function unreadable(status) { return shared.said(shared.unreadableText(status)); }
  // What a failed request shows: the page's own words for a reply it cannot
  // read, the network text only when nothing answered.
  function failText(e) { return shared.failText(e, NET); }
  var ICONS = {
    eye: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/></svg>',
    eyeOff: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><path d="M3 3l18 18M10.6 5.1A10.6 10.6 0 0 1 12 5c6.4 0 10 7 10 7a17 17 0 0 1-3.2 4.1M6.6 6.6C3.8 8.4 2 12 2 12s3.6 7 10 7c1.7 0 3.2-.5 4.5-1.2M9.9 9.9a3 3 0 0 0 4.2 4.2"/></svg>',
    copy: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2"/></svg>',
    key: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><circle cx="8" cy="15" r="4"/><path d="M11 12l9-9M16 7l3 3"/></svg>',
    trash: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3"/></svg>',
  };

  var classes = [], status = {}, name = '', revealed = {}, refreshGen = 0;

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
  function icon(name) {
    var s = el('span', 'ticon');
    s.innerHTML = ICONS[name]; // our own constant markup
    return s;
  }

  /* storage: failures leave the list in page memory only */
  function lsGet(k) { try { return root.localStorage.getItem(k); } catch (e) { return null; } }
  function lsSet(k, v) { try { root.localStorage.setItem(k, v); } catch (e) { /* page memory only */ } }
  function lsDel(k) { try { root.localStorage.removeItem(k); } catch (e) { /* ignored */ } }
  function ssGet(k) { try { return root.sessionStorage.getItem(k); } catch (e) { return null; } }
  function ssSet(k, v) { try { root.sessionStorage.setItem(k, v); } catch (e) { /* ignored */ } }
  function ssDel(k) { try { root.sessionStorage.removeItem(k); } catch (e) { /* ignored */ } }
  function storeClasses() { lsSet(LIST_KEY, JSON.stringify(classes)); }

  function today() { return root.UI.toIso(new Date()); }
  function hhmm(d) { return pad2(d.getHours()) + ':' + pad2(d.getMinutes()); }

  // Resolves with the reply object; rejects on a network failure, a reply
  // that is not a JSON object (its error says so, in our words) or no whole
  // reply within REQUEST_MS.
  function request(method, path, body) {
    var headers = { 'X-Actor': actorHeader(name) };
    var opts = { method: method, cache: 'no-store', headers: headers };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      opts.body = JSON.stringify(body);
    }
    var ctl = typeof AbortController === 'function' ? new AbortController() : null, timer = null;
    if (ctl) opts.signal = ctl.signal;
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () { if (ctl) ctl.abort(); reject(new TypeError('timeout')); }, REQUEST_MS);
    });
    var work = Promise.resolve().then(function () { return fetch(path, opts); })
      .then(function (r) {
        return r.text().then(function (t) {
          var j = null;
          try { j = JSON.parse(t); } catch (e) { j = null; }
          if (!j || typeof j !== 'object' || Array.isArray(j)) throw unreadable(r.status);
          return j;
        });
      });
    return Promise.race([work, late]).then(function (v) { clearTimeout(timer); return v; },
      function (e) { clearTimeout(timer); throw e; });
  }

  /* toasts and announcements */
  function toast(text, err) {
    var t = el('div', 'toast' + (err ? ' err' : ''), text);
    $('toasts').appendChild(t);
    setTimeout(function () {
      t.classList.add('out');
      setTimeout(function () { if (t.parentNode) t.parentNode.removeChild(t); }, 400);
    }, 3000);
  }
  function announce(text) { $('live').textContent = text; }

  /* layers: sheets, dialogs and the editor view, on one stack */
  var stack = [];
  function topLayer() { return stack[stack.length - 1] || null; }

  // layer: {el, kind: "gate" | "confirm" | "editor" | "sheet", temp, focus, escape}.
  // The keyboard stays in the top layer (the shared UI module holds it).
  function openLayer(layer) {
    layer.el.hidden = false;
    stack.push(layer);
    layer.release = root.UI.holdFocus(layer.el, layer.focus);
    return layer;
  }
  function closeLayer(layer) {
    var i = stack.indexOf(layer);
    if (i < 0) return;
    stack.splice(i, 1);
    layer.el.hidden = true;
    if (layer.temp && layer.el.parentNode) layer.el.parentNode.removeChild(layer.el);
    layer.release();
  }

  function bindLayerKeys() {
    document.addEventListener('keydown', function (e) {
      var top = topLayer();
      if (!top || e.key !== 'Escape') return;
      e.preventDefault();
      if (top.kind !== 'gate' && top.escape) top.escape();
    });
  }

  function sheetLayer(id, kind, escape) {
    var box = $(id);
    var layer = { el: box, kind: kind, escape: escape };
    return layer;
  }

  function confirmDialog(title, text, okLabel) {
    return new Promise(function (resolve) {
      var mask = el('div', 'mask tconfirm');
      var dlg = el('div', 'dialog');
      dlg.setAttribute('role', 'alertdialog');
      dlg.setAttribute('aria-modal', 'true');
      var h = el('h2', 'tstitle', title);
      h.id = 'confirmTitle';
      dlg.setAttribute('aria-labelledby', h.id);
      dlg.appendChild(h);
      dlg.appendChild(el('p', 'tdlgtext', text));
      var btns = el('div', 'tsbtns');
      var done = function (yes) { closeLayer(layer); resolve(yes); };
      var no = button('btn', '取消', function () { done(false); });
      btns.appendChild(no);
      btns.appendChild(button('btn danger', okLabel || '确认', function () { done(true); }));
      dlg.appendChild(btns);
      mask.appendChild(dlg);
      mask.addEventListener('click', function (e) { if (e.target === mask) done(false); });
      document.body.appendChild(mask);
      var layer = openLayer({ el: mask, kind: 'confirm', temp: true, focus: no, escape: function () { done(false); } });
    });
  }

  /* signature */
  function showName() {
    $('signLine').textContent = signLabel(name);
  }

  var signLayer;
  function openSign() {
    var f = $('signName');
    f.value = name;
    f.removeAttribute('aria-invalid');
    openLayer(signLayer);
    // The layer takes the focus at once: the name is there to be typed over.
    f.focus();
    f.select();
  }
  function saveSign() {
    var f = $('signName'), v = f.value.trim();
    if (!v) { f.setAttribute('aria-invalid', 'true'); f.focus(); return; }
    name = v;
    lsSet(NAME_KEY, name);
    showName();
    closeLayer(signLayer);
    toast('已更新署名');
    announce('署名已更新为 ' + bidi(name));
  }

  /* gate */
  var gateLayer;
  function openGate() {
    var with_ = classes.length > 0;
    $('gateName').value = name;
    $('gateWith').hidden = !with_;
    $('gateFirst').hidden = with_;
    var sel = $('gateClass');
    sel.textContent = '';
    classes.forEach(function (c) {
      var o = el('option', null, label(c));
      o.value = c.id;
      sel.appendChild(o);
    });
    gateLayer.focus = with_ && name ? $('gatePass') : $('gateName');
    openLayer(gateLayer);
  }
  function gateError(text, field) {
    var e = $('gateErr');
    e.textContent = text;
    e.hidden = !text;
    ['gateName', 'gatePass', 'gateCode', 'gateFirstPass'].forEach(function (id) {
      if (field && id === field.id) field.setAttribute('aria-invalid', 'true');
      else $(id).removeAttribute('aria-invalid');
    });
    if (field) field.focus();
  }
  function gateBusy(busy) {
    var b = $('gateGo');
    b.disabled = busy;
    b.textContent = busy ? '验证中…' : '验证并进入';
  }
  function verifyPass(id, pass) { return request('POST', '/api/edit/verify', { class: id, pass: pass }); }

  function gateSubmit() {
    if ($('gateGo').disabled) return;
    var who = $('gateName').value.trim();
    if (!who) { gateError('请先填写您的姓名（署名）', $('gateName')); return; }
    if (classes.length) {
      var pass = $('gatePass').value.trim();
      if (!pass) { gateError('请输入该班布置密码', $('gatePass')); return; }
      gateError('');
      gateBusy(true);
      verifyPass($('gateClass').value, pass).then(function (r) {
        gateBusy(false);
        if (r.ok !== true) { gateError(str(r.error) || '布置密码不正确', $('gatePass')); return; }
        setName(who);
        gateFinish();
      }, function (e) { gateBusy(false); gateError(failText(e)); });
      return;
    }
    var code = $('gateCode').value.trim().toUpperCase();
    var pass1 = $('gateFirstPass').value.trim();
    if (!code) { gateError('请输入班级码', $('gateCode')); return; }
    if (!headerSafe(code)) { gateError(CODE_CHARS, $('gateCode')); return; }
    if (!pass1) { gateError('请输入布置密码', $('gateFirstPass')); return; }
    gateError('');
    gateBusy(true);
    request('POST', '/api/bind/verify', { code: code }).then(function (r) {
      if (r.ok !== true) { gateBusy(false); gateError(str(r.error) || '班级码不正确', $('gateCode')); return null; }
      var cls = obj(r.class);
      return verifyPass(str(cls.id), pass1).then(function (v) {
        gateBusy(false);
        if (v.ok !== true) { gateError(str(v.error) || '布置密码不正确', $('gateFirstPass')); return; }
        var c = { id: str(cls.id), code: code, name: str(cls.name), campusName: str(cls.campusName) };
        if (!classes.some(function (x) { return x.id === c.id; })) classes.push(c);
        storeClasses();
        setName(who);
        toast('已绑定 ' + label(c));
        gateFinish();
      });
    }).catch(function (e) { gateBusy(false); gateError(failText(e)); });
  }
  function setName(v) { name = v; lsSet(NAME_KEY, name); }
  function gateFinish() {
    gateBusy(false);
    ssSet(OK_KEY, '1');
    closeLayer(gateLayer);
    showName();
    if (classes.length) refresh(true); else drawList();
  }

  /* adding a class */
  var addLayer;
  function fieldError(input, errEl, text) {
    errEl.textContent = text || '';
    errEl.hidden = !text;
    if (text) input.setAttribute('aria-invalid', 'true'); else input.removeAttribute('aria-invalid');
  }
  function openAdd() {
    $('addCode').value = '';
    $('addPass').value = '';
    fieldError($('addCode'), $('addCodeErr'), '');
    fieldError($('addPass'), $('addPassErr'), '');
    $('addErr').hidden = true;
    addBusy(false);
    addLayer.focus = $('addCode');
    openLayer(addLayer);
  }
  function addBusy(busy) {
    var b = $('addGo');
    b.disabled = busy;
    b.textContent = busy ? '验证中…' : '绑定班级';
  }
  function addSubmit() {
    if ($('addGo').disabled) return;
    var ci = $('addCode'), pi = $('addPass');
    var code = ci.value.trim().toUpperCase(), pass = pi.value.trim();
    fieldError(ci, $('addCodeErr'), code ? (headerSafe(code) ? '' : CODE_CHARS) : '请输入班级码');
    fieldError(pi, $('addPassErr'), pass ? '' : '请输入布置密码');
    $('addErr').hidden = true;
    if (!code || !headerSafe(code)) { ci.focus(); return; }
    if (!pass) { pi.focus(); return; }
    addBusy(true);
    request('POST', '/api/bind/verify', { code: code }).then(function (r) {
      if (r.ok !== true) { addBusy(false); fieldError(ci, $('addCodeErr'), str(r.error) || '班级码不正确'); ci.focus(); return null; }
      var cls = obj(r.class);
      return verifyPass(str(cls.id), pass).then(function (v) {
        addBusy(false);
        if (v.ok !== true) { fieldError(pi, $('addPassErr'), str(v.error) || '布置密码不正确'); pi.focus(); return; }
        var c = { id: str(cls.id), code: code, name: str(cls.name), campusName: str(cls.campusName) };
        if (classes.some(function (x) { return x.id === c.id; })) {
          fieldError(ci, $('addCodeErr'), '这个班级已经绑定过了');
          ci.focus();
          return;
        }
        classes.push(c);
        storeClasses();
        ci.value = '';
        pi.value = '';
        closeLayer(addLayer);
        toast('已绑定 ' + label(c));
        announce('已绑定 ' + label(c));
        refresh(true);
      });
    }).catch(function (e) {
      addBusy(false);
      $('addErr').textContent = failText(e);
      $('addErr').hidden = false;
    });
  }

  /* status */
  function refresh(quiet) {
    var gen = ++refreshGen;
    if (!classes.length) {
      drawList();
      $('updTime').textContent = '更新于 ' + hhmm(new Date());
      return Promise.resolve();
    }
    Array.prototype.forEach.call(document.querySelectorAll('#list .tstatus'), function (s) {
      s.textContent = '';
      s.setAttribute('data-state', 'wait');
      s.appendChild(el('span', 'skeleton tskel'));
    });
    var date = today(), list = classes.slice();
    return Promise.all(list.map(function (c) {
      return request('GET', '/api/day?class=' + encodeURIComponent(c.id) + '&date=' + date)
        .then(statusOf, function () { return { ok: false, subjects: 0, items: 0 }; });
    })).then(function (res) {
      if (gen !== refreshGen) return; // a newer refresh owns the list
      list.forEach(function (c, i) { status[c.id] = res[i]; });
      drawList();
      $('updTime').textContent = '更新于 ' + hhmm(new Date());
      if (!quiet) {
        var f = figures(classes, status);
        announce('状态已刷新：今日 ' + f.d + ' 个班已布置，共 ' + f.n + ' 个班');
      }
    });
  }

  /* list */
  function drawList() {
    var box = $('list');
    box.textContent = '';
    $('empty').hidden = classes.length > 0;
    $('figs').hidden = classes.length === 0;
    var f = figures(classes, status);
    $('figN').textContent = String(f.n);
    $('figD').textContent = String(f.d);
    $('figCov').textContent = '覆盖 ' + f.coverage + '%';
    $('figP').textContent = String(f.pending);
    $('figT').textContent = '共 ' + f.total + ' 项作业';
    $('figT').hidden = f.total === 0;
    classes.forEach(function (c) { box.appendChild(classRow(c)); });
  }

  function classRow(c) {
    var row = el('article', 'card trow');
    row.setAttribute('data-id', c.id);
    var main = el('div', 'trowmain');
    main.appendChild(el('div', 'tlabel', label(c)));
    var code = el('div', 'tcode');
    code.appendChild(el('span', 'tcodek', '班级码 '));
    var shown = !!revealed[c.id];
    var val = el('span', 'tcodev', shown ? c.code : '••••••');
    code.appendChild(val);
    var eye = button('iconbtn teye', null, function () {
      revealed[c.id] = !revealed[c.id];
      var on = revealed[c.id];
      val.textContent = on ? c.code : '••••••';
      eye.setAttribute('aria-pressed', on ? 'true' : 'false');
      eye.setAttribute('aria-label', on ? '隐藏班级码' : '显示班级码');
      eye.title = eye.getAttribute('aria-label');
      eye.textContent = '';
      eye.appendChild(icon(on ? 'eyeOff' : 'eye'));
    });
    eye.setAttribute('aria-pressed', shown ? 'true' : 'false');
    eye.setAttribute('aria-label', shown ? '隐藏班级码' : '显示班级码');
    eye.title = eye.getAttribute('aria-label');
    eye.appendChild(icon(shown ? 'eyeOff' : 'eye'));
    code.appendChild(eye);
    main.appendChild(code);
    var s = statusText(status[c.id]);
    var st = el('div', 'tstatus');
    st.setAttribute('data-state', s.state);
    if (s.state === 'wait') st.appendChild(el('span', 'skeleton tskel'));
    else { st.appendChild(el('span', 'tdot')); st.appendChild(el('span', null, s.text)); }
    main.appendChild(st);
    row.appendChild(main);
    var acts = el('div', 'trowacts');
    acts.appendChild(button('btn primary', '布置 / 修改', function () { openEditor(c, 'hw'); }));
    acts.appendChild(button('btn', '课表与作息', function () { openEditor(c, 'sched'); }));
    var more = button('iconbtn tmore', '⋯');
    more.setAttribute('aria-label', '更多操作：' + label(c));
    more.title = '更多操作';
    more.setAttribute('aria-haspopup', 'menu');
    more.addEventListener('click', function (e) { e.stopPropagation(); toggleMenu(more, rowItems(c)); });
    acts.appendChild(more);
    row.appendChild(acts);
    return row;
  }

  /* menus */
  var menuAnchor = null;
  function rowItems(c) {
    var items = [];
    if (classes.length > 1) items.push({ icon: 'copy', text: '复制今日作业到其他班级', run: function () { openCopy(c); } });
    items.push({ icon: 'key', text: '复制班级码', run: function () { copyCode(c.code); } });
    items.push(null);
    items.push({ icon: 'trash', text: '移除班级', danger: true, run: function () { removeClass(c); } });
    return items;
  }
  function toggleMenu(anchor, items) {
    if (menuAnchor === anchor) { closeMenu(); return; }
    if (menuAnchor) closeMenu();
    var m = $('menu');
    m.textContent = '';
    items.forEach(function (it) {
      if (!it) { m.appendChild(el('div', 'tmenusep')).setAttribute('role', 'separator'); return; }
      var b = button('tmenuitem' + (it.danger ? ' danger' : ''), null, function () { closeMenu(); it.run(); });
      b.setAttribute('role', 'menuitem');
      b.appendChild(icon(it.icon));
      b.appendChild(el('span', null, it.text));
      m.appendChild(b);
    });
    m.hidden = false;
    menuAnchor = anchor;
    anchor.setAttribute('aria-expanded', 'true');
    placeMenu();
    var first = m.querySelector('[role="menuitem"]');
    if (first) first.focus();
  }
  function placeMenu() {
    if (!menuAnchor) return;
    var m = $('menu');
    var p = menuPosition(menuAnchor.getBoundingClientRect(), m.offsetWidth, m.offsetHeight, window.innerWidth, window.innerHeight);
    m.style.left = p.left + 'px';
    m.style.top = p.top + 'px';
  }
  function closeMenu() {
    if (!menuAnchor) return;
    var a = menuAnchor;
    menuAnchor = null;
    $('menu').hidden = true;
    a.setAttribute('aria-expanded', 'false');
    if (document.contains(a)) a.focus();
  }
  function menuKeys(e) {
    var items = Array.prototype.slice.call($('menu').querySelectorAll('[role="menuitem"]'));
    var i = items.indexOf(document.activeElement);
    var go = null;
    if (e.key === 'ArrowDown') go = items[(i + 1) % items.length];
    else if (e.key === 'ArrowUp') go = items[(i - 1 + items.length) % items.length];
    else if (e.key === 'Home') go = items[0];
    else if (e.key === 'End') go = items[items.length - 1];
    else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeMenu(); return; }
    else if (e.key === 'Tab') { closeMenu(); return; }
    if (go) { e.preventDefault(); go.focus(); }
  }

  function copyCode(code) {
    var fallback = function () {
      var ok = false;
      var ta = el('textarea', 'tclip');
      ta.value = code;
      ta.setAttribute('readonly', '');
      document.body.appendChild(ta);
      ta.select();
      try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
      document.body.removeChild(ta);
      if (ok) toast('班级码已复制'); else toast('复制失败，请手动选择', true);
    };
    var clip = navigator.clipboard;
    if (!clip || typeof clip.writeText !== 'function') { fallback(); return; }
    clip.writeText(code).then(function () { toast('班级码已复制'); }, fallback);
  }

  function removeClass(c) {
    var lab = label(c);
    confirmDialog('移除「' + lab + '」？', '移除后只是从这台设备的教师端列表中去掉，班级数据与已布置的作业不会删除，随时可以重新绑定。', '移除')
      .then(function (yes) {
        if (!yes) return;
        classes = classes.filter(function (x) { return x.id !== c.id; });
        delete status[c.id];
        storeClasses();
        drawList();
        toast('已移除 ' + lab);
        announce('已移除 ' + lab);
      });
  }

  function clearDevice() {
    if (!classes.length) { toast('本机没有绑定班级'); return; }
    confirmDialog('清空本机绑定？', '只清除这台设备教师端里的 ' + classes.length + ' 个班级绑定与署名，班级数据、已布置的作业、日志都不会删除。', '清空')
      .then(function (yes) {
        if (!yes) return;
        classes = [];
        status = {};
        storeClasses();
        lsDel(NAME_KEY);
        ssDel(OK_KEY);
        name = '';
        showName();
        drawList();
        toast('已清空本机教师端数据');
        announce('已清空本机教师端数据');
      });
  }

  /* copy of today's homework */
  function openCopy(c) {
    var others = classes.filter(function (x) { return x.id !== c.id; });
    if (!others.length) { toast('没有其他已绑定班级', true); return; }
    var date = today();
    var box = el('div', 'tlayer');
    var mask = el('div', 'mask tmask');
    var sheet = el('div', 'sheet tsheet');
    sheet.setAttribute('role', 'dialog');
    sheet.setAttribute('aria-modal', 'true');
    var h = el('h2', 'tstitle', '复制今日作业');
    h.id = 'copyTitle';
    sheet.setAttribute('aria-labelledby', h.id);
    sheet.appendChild(h);
    sheet.appendChild(el('p', 'tshint', '把「' + label(c) + '」' + date + ' 的作业复制到勾选的班级，已存在的条目不会重复添加'));
    var boxes = el('div', 'tchecks');
    var checks = others.map(function (o) {
      var l = el('label', 'tcheck');
      var cb = el('input');
      cb.type = 'checkbox';
      cb.value = o.id;
      l.appendChild(cb);
      l.appendChild(el('span', null, label(o)));
      boxes.appendChild(l);
      return cb;
    });
    sheet.appendChild(boxes);
    var err = el('div', 'terr');
    err.setAttribute('role', 'alert');
    err.hidden = true;
    sheet.appendChild(err);
    var btns = el('div', 'tsbtns');
    var cancel = function () { closeLayer(layer); };
    btns.appendChild(button('btn', '取消', cancel));
    var go = button('btn primary', '开始复制', function () {
      var to = checks.filter(function (cb) { return cb.checked; }).map(function (cb) { return cb.value; });
      if (!to.length) { err.textContent = '请至少勾选一个班级'; err.hidden = false; checks[0].focus(); return; }
      err.hidden = true;
      go.disabled = true;
      go.textContent = '复制中…';
      var codes = {};
      classes.forEach(function (x) { codes[x.id] = x.code; });
      request('POST', '/api/teacher/copy', { date: date, from: c.id, to: to, codes: codes }).then(function (r) {
        closeLayer(layer);
        if (r.ok !== true) { toast(str(r.error) || '复制失败', true); return; }
        var m = copyMessage(r.results);
        toast(m.text, m.failed > 0);
        announce(m.text);
        refresh(true);
      }, function (e) {
        go.disabled = false;
        go.textContent = '开始复制';
        err.textContent = failText(e);
        err.hidden = false;
      });
    });
    btns.appendChild(go);
    sheet.appendChild(btns);
    mask.addEventListener('click', cancel);
    box.appendChild(mask);
    box.appendChild(sheet);
    document.body.appendChild(box);
    var layer = openLayer({ el: box, kind: 'sheet', temp: true, escape: cancel });
  }

  /* editor frame */
  var editorLayer;
  function openEditor(c, which) {
    var hw = which === 'hw';
    $('edTitle').textContent = (hw ? '布置作业：' : '课表与作息：') + label(c);
    $('edSub').textContent = hw ? '保存后大屏立即更新 · 署名 ' + (name ? bidi(name) : '未署名') : '本班的课表、上下课时间与提醒（只影响本班）';
    $('edFrame').src = (hw ? 'admin.html?' : 'schedule.html?') + editorQuery(c);
    document.body.classList.add('teditopen');
    editorLayer.focus = $('edBack');
    openLayer(editorLayer);
  }
  function closeEditor() {
    $('edFrame').src = 'about:blank';
    document.body.classList.remove('teditopen');
    closeLayer(editorLayer);
  }

  function start() {
    classes = parseClasses(lsGet(LIST_KEY));
    name = str(lsGet(NAME_KEY)).trim();
    showName();
    if (root.UI && typeof root.UI.bindTheme === 'function') root.UI.bindTheme($('btnTheme'));
    bindLayerKeys();

    gateLayer = sheetLayer('gate', 'gate');
    addLayer = sheetLayer('addSheet', 'sheet', function () { closeLayer(addLayer); });
    signLayer = sheetLayer('signSheet', 'sheet', function () { closeLayer(signLayer); });
    editorLayer = sheetLayer('editor', 'editor', closeEditor);

    $('gateGo').addEventListener('click', gateSubmit);
    ['gatePass', 'gateFirstPass'].forEach(function (id) {
      $(id).addEventListener('keydown', function (e) { if (e.key === 'Enter') { e.preventDefault(); gateSubmit(); } });
    });
    $('btnAdd').addEventListener('click', openAdd);
    $('btnAddEmpty').addEventListener('click', openAdd);
    $('addGo').addEventListener('click', addSubmit);
    $('addCancel').addEventListener('click', function () { closeLayer(addLayer); });
    $('addSheet').querySelector('.mask').addEventListener('click', function () { closeLayer(addLayer); });
    [['addCode', 'addCodeErr'], ['addPass', 'addPassErr']].forEach(function (p) {
      $(p[0]).addEventListener('input', function () { fieldError($(p[0]), $(p[1]), ''); });
      $(p[0]).addEventListener('keydown', function (e) { if (e.key === 'Enter') { e.preventDefault(); addSubmit(); } });
    });
    $('btnSign').addEventListener('click', openSign);
    $('brand').addEventListener('click', openSign);
    $('signSave').addEventListener('click', saveSign);
    $('signCancel').addEventListener('click', function () { closeLayer(signLayer); });
    $('signSheet').querySelector('.mask').addEventListener('click', function () { closeLayer(signLayer); });
    $('signName').addEventListener('keydown', function (e) { if (e.key === 'Enter') { e.preventDefault(); saveSign(); } });
    $('signName').addEventListener('input', function () { $('signName').removeAttribute('aria-invalid'); });
    $('btnRefresh').addEventListener('click', function () {
      refresh(false).then(function () { toast('已刷新'); });
    });
    $('btnMore').addEventListener('click', function (e) {
      e.stopPropagation();
      toggleMenu($('btnMore'), [{ icon: 'trash', text: '清空本机绑定', danger: true, run: clearDevice }]);
    });
    $('edBack').addEventListener('click', closeEditor);
    // Keys typed inside the framed editor never reach this document: Escape
    // there closes the editor view as it does out here, unless the framed
    // page used it itself.
    $('edFrame').addEventListener('load', function () {
      var fd = null;
      try { fd = $('edFrame').contentDocument; } catch (e) { fd = null; }
      if (!fd) return;
      fd.addEventListener('keydown', function (e) {
        if (e.key !== 'Escape' || e.defaultPrevented || topLayer() !== editorLayer) return;
        e.preventDefault();
        closeEditor();
      });
    });
    $('menu').addEventListener('keydown', menuKeys);
    $('menu').addEventListener('click', function (e) { e.stopPropagation(); });
    document.addEventListener('click', closeMenu);
    window.addEventListener('resize', closeMenu);

    if (ssGet(OK_KEY) !== '1') { drawList(); openGate(); return; }
    if (classes.length) refresh(true); else drawList();
  }

  if (typeof document !== 'undefined' && typeof window !== 'undefined') {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  }

  // Guarded export of the pure functions for node tests.
  if (typeof module !== 'undefined' && module.exports) module.exports = PURE;
})(typeof window !== 'undefined' ? window : this);
