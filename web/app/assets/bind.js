/* Class binding: the stored ClassBinding (hwBindV2), the first-run dialog
   (campus → cohort → class number → class code), the gate before switching
   to another class, and the timetable photo upload. */
/* global QvlPage */
(function () {
  "use strict";

  var LS_KEY = "hwBindV2";
  var MAX_IMAGE_TEXT = 12 * 1024 * 1024;

  function str(v) {
    return v === undefined || v === null ? "" : String(v);
  }

  function get() {
    try {
      var raw = window.localStorage.getItem(LS_KEY);
      if (!raw) return null;
      var b = JSON.parse(raw);
      return b && typeof b === "object" && typeof b.id === "string" && b.id !== "" ? b : null;
    } catch (e) {
      return null;
    }
  }

  function save(b) {
    b.ts = Date.now();
    try { window.localStorage.setItem(LS_KEY, JSON.stringify(b)); } catch (e) { /* kept in memory only */ }
    return b;
  }

  function clear() {
    try { window.localStorage.removeItem(LS_KEY); } catch (e) { /* ignored */ }
  }

  // Server texts inside our own text: the one rule of apibase.js, loaded first.
  var bidi = QvlPage.bidi;

  function fullName(b) {
    if (!b) return "";
    var cn = str(b.campusName);
    return cn ? bidi(cn) + " · " + bidi(str(b.name)) : str(b.name);
  }

  var REQUEST_MS = 15000; // a stalled reply fails like a network failure
  var RETRY_MS = 15000; // the first step tries again while it cannot reach the server

  // The request rules every page shares (apibase.js, loaded first).
  var shared = (typeof window === "object" && window && window.QvlPage) || {};
  var headerSafe = shared.headerSafe, CODE_CHARS = shared.CODE_CHARS, said = shared.said, failText = shared.failText;
  function unreadable(status) {
    return said(shared.unreadableText(status));
  }

  // Resolves with the reply object; rejects on network failure, a reply that
  // is not a JSON object (said) or no whole reply within REQUEST_MS.
  function request(method, path, body, headers) {
    var bad = Object.keys(headers || {}).some(function (k) { return !headerSafe(headers[k]); });
    if (bad) return Promise.reject(said(CODE_CHARS));
    var opts = { method: method, headers: headers || {} };
    if (body !== undefined) {
      opts.headers["Content-Type"] = "application/json";
      opts.body = JSON.stringify(body);
    }
    var ctl = typeof AbortController === "function" ? new AbortController() : null, timer = null;
    if (ctl) opts.signal = ctl.signal;
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () { if (ctl) ctl.abort(); reject(new TypeError("timeout")); }, REQUEST_MS);
    });
    var work = window.fetch(path, opts).then(function (r) {
      return r.text().then(function (t) {
        var j = null;
        try { j = JSON.parse(t); } catch (e) { j = null; }
        if (!j || typeof j !== "object" || Array.isArray(j)) throw unreadable(r.status);
        return j;
      });
    });
    return Promise.race([work, late]).then(function (v) { clearTimeout(timer); return v; },
      function (e) { clearTimeout(timer); throw e; });
  }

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

  function codeInput(placeholder) {
    var i = el("input", "binput");
    i.type = "text";
    i.setAttribute("inputmode", "numeric");
    i.maxLength = 12;
    i.autocomplete = "off";
    i.placeholder = placeholder;
    return i;
  }

  function images(box) {
    var logo = el("img", "blogo");
    logo.src = "assets/logo.png";
    logo.alt = "校徽";
    box.insertBefore(logo, box.firstChild);
    var motto = el("img", "bmotto");
    motto.src = "assets/motto.png";
    motto.alt = "校训";
    box.appendChild(motto);
  }

  /* ---------- binding dialog ---------- */

  var dlg = null; // one dialog per page

  // The keyboard stays in an open dialog (the shared UI module, when the page has it).
  function holdFocus(box, first) {
    var UI = window.UI;
    return UI && typeof UI.holdFocus === "function" ? UI.holdFocus(box, first) : function () {};
  }

  function openDialog(ready, options) {
    if (dlg) return;
    var o = options || {};
    dlg = {
      step: 0, campus: "", campusLabel: "", cohort: "", num: "", boot: null, error: "",
      ready: ready, cancellable: !!o.cancellable, onCancel: typeof o.onCancel === "function" ? o.onCancel : null,
      gen: 0, mask: null, body: null, done: false, release: null,
    };
    var mask = el("div", "bindmask");
    var box = el("div", "bindbox");
    var head = el("div", "bhead");
    head.appendChild(button("bback", "‹", back));
    head.appendChild(el("div", "btitle", "绑定班级"));
    if (dlg.cancellable) head.appendChild(button("bclose", "✕", close));
    var body = el("div", "bbody");
    box.appendChild(head);
    box.appendChild(body);
    images(box);
    mask.appendChild(box);
    document.body.appendChild(mask);
    dlg.mask = mask;
    dlg.body = body;
    dlg.release = holdFocus(box, box);
    render();
  }

  function removeDialog() {
    stopRetry(dlg);
    if (dlg && dlg.onKey) document.removeEventListener("keydown", dlg.onKey);
    if (dlg && dlg.mask && dlg.mask.parentNode) dlg.mask.parentNode.removeChild(dlg.mask);
    var release = dlg && dlg.release;
    dlg = null;
    if (release) release();
  }

  function stopRetry(d) {
    if (!d || !d.retry) return;
    clearTimeout(d.retry.timer);
    window.removeEventListener("online", d.retry.again);
    d.retry = null;
  }

  function close() {
    if (!dlg) return;
    if (dlg.done) { enter(); return; }
    var cb = dlg.onCancel;
    removeDialog();
    if (cb) cb();
  }

  function back() {
    if (!dlg) return;
    if (dlg.done) { enter(); return; }
    if (dlg.step > 0) {
      dlg.step -= 1;
      dlg.error = "";
      render();
    } else if (dlg.cancellable) {
      close();
    }
  }

  function question(text) {
    dlg.body.appendChild(el("div", "bq", text));
  }

  function choices(items, cls, onPick) {
    var wrap = el("div", "bopts");
    items.forEach(function (it, i) {
      var b = button(cls, it.label, function () { onPick(it); });
      b.style.animationDelay = 70 + i * 40 + "ms";
      wrap.appendChild(b);
    });
    dlg.body.appendChild(wrap);
  }

  function clearBody() {
    // Focus on a control of the old step stays in the dialog.
    if (dlg.body.contains(document.activeElement)) dlg.body.parentNode.focus();
    while (dlg.body.firstChild) dlg.body.removeChild(dlg.body.firstChild);
  }

  // Each render owns a generation; replies for an older one are dropped.
  function render() {
    var d = dlg;
    d.gen += 1;
    var gen = d.gen;
    var alive = function () { return dlg === d && d.gen === gen; };
    stopRetry(d);
    clearBody();

    if (d.step === 0) {
      question("您所在的校区是？");
      campuses(d, alive);
      return;
    }
    renderLater(d, alive);
  }

  // Step 0: the campuses. While the server cannot be reached the failure line
  // stays and the request is repeated when the window goes online and every
  // RETRY_MS (a classroom computer may start before its network is up).
  function campuses(d, alive) {
    request("GET", "/api/bootstrap").then(function (r) {
      if (!alive()) return;
      if (r.ok !== true) throw said(str(r.error) || "无法连接服务器，请检查网络");
      stopRetry(d);
      clearBody();
      question("您所在的校区是？");
      d.boot = r;
      var list = (Array.isArray(r.campuses) ? r.campuses : []).filter(function (c) { return c && typeof c === "object"; });
      choices(list.map(function (c) { return { label: str(c.name), id: str(c.id) }; }), "bopt", function (c) {
        d.campus = c.id;
        d.campusLabel = c.label;
        d.cohort = "";
        d.num = "";
        d.step = 1;
        render();
      });
    }).catch(function (e) {
      if (!alive()) return;
      clearBody();
      question(failText(e, "无法连接服务器，请检查网络"));
      if (d.retry) return;
      var again = function () { if (!alive()) return; stopRetry(d); campuses(d, alive); };
      d.retry = { timer: setTimeout(again, RETRY_MS), again: again };
      window.addEventListener("online", again);
    });
  }

  function renderLater(d, alive) {
    if (d.step === 1) {
      question("您所在的年级是？");
      var cohorts = d.boot && Array.isArray(d.boot.cohorts) ? d.boot.cohorts : [];
      choices(cohorts.filter(scalar).map(function (c) { return { label: bidi(str(c)) + "届", v: c }; }), "bopt", function (c) {
        d.cohort = c.v;
        d.num = "";
        d.step = 2;
        render();
      });
      return;
    }

    if (d.step === 2) {
      question("您所在的班级是？");
      var q = "/api/classes/options?campus=" + encodeURIComponent(d.campus) + "&cohort=" + encodeURIComponent(str(d.cohort));
      request("GET", q).then(function (r) {
        if (!alive()) return;
        var nums = Array.isArray(r.nums) ? r.nums.filter(scalar) : [];
        if (!nums.length) {
          d.body.appendChild(el("div", "bempty", "该年级暂无班级，请联系管理员"));
          return;
        }
        choices(nums.map(function (n) { return { label: bidi(str(n)) + "班", v: n }; }), "bnum", function (n) {
          d.num = n.v;
          d.error = "";
          d.step = 3;
          render();
        });
      }).catch(function () { /* the question stays; back still works */ });
      return;
    }

    if (d.step === 3) {
      question("请输入本班班级码");
      d.body.appendChild(el("div", "bnote", bidi(d.campusLabel) + " · " + bidi(str(d.cohort)) + "届" + bidi(str(d.num)) + "班"));
      var input = codeInput("6 位班级码（向班主任或管理员获取）");
      var ok = button("bprimary", "确认绑定");
      var submit = function () {
        var code = input.value.trim();
        if (!code || !headerSafe(code)) {
          d.error = code ? CODE_CHARS : "请输入班级码";
          render();
          return;
        }
        ok.disabled = true;
        ok.textContent = "验证中…";
        request("POST", "/api/bind/verify", { campus: d.campus, cohort: d.cohort, num: d.num, code: code }).then(function (r) {
          if (!alive()) return;
          var c = r.class && typeof r.class === "object" ? r.class : null;
          if (r.ok !== true || !c || typeof c.id !== "string" || c.id === "") {
            d.error = typeof r.error === "string" && r.error ? r.error : "绑定失败";
            render();
            return;
          }
          var b = save({
            id: c.id, name: str(c.name), campus: str(c.campus), campusName: str(c.campusName),
            cohort: c.cohort, num: c.num, code: code, ts: 0,
          });
          showDone(b);
        }, function (e) {
          if (!alive()) return;
          d.error = failText(e, "网络异常，请重试");
          render();
        });
      };
      ok.addEventListener("click", submit);
      input.addEventListener("keydown", function (e) {
        if (e.key === "Enter" && !ok.disabled) submit();
      });
      d.body.appendChild(input);
      d.body.appendChild(ok);
      if (d.error) d.body.appendChild(el("div", "berr", d.error));
      input.focus();
    }
  }

  function scalar(v) {
    return typeof v === "string" || typeof v === "number";
  }

  function showDone(b) {
    var d = dlg;
    d.done = true;
    d.gen += 1;
    clearBody();
    var wrap = el("div", "bdone");
    wrap.appendChild(el("div", "bcheck", "✓"));
    wrap.appendChild(el("div", "bdone-title", "绑定成功"));
    wrap.appendChild(el("div", "bdone-name", fullName(b)));
    wrap.appendChild(el("div", "bdone-note", "本设备已固定为该班级的大屏 / 布置终端"));
    d.bound = b;
    var go = button("bprimary", "进入班级", enter);
    wrap.appendChild(go);
    d.body.appendChild(wrap);
    // The device is bound to the new class now: closing the done view any
    // way enters it, or the page would go on with the old class.
    d.onKey = function (e) { if (e.key === "Escape") enter(); };
    document.addEventListener("keydown", d.onKey);
    go.focus();
  }

  function enter() {
    if (!dlg || !dlg.done) return;
    var ready = dlg.ready, b = dlg.bound;
    removeDialog();
    if (typeof ready === "function") ready(b);
  }

  function start(ready, options) {
    var b = get();
    if (b) {
      if (typeof ready === "function") ready(b);
      return;
    }
    openDialog(ready, options);
  }

  /* ---------- switching class ---------- */

  var gateOpen = false;

  function switchClass(ready) {
    var cur = get();
    if (!cur) {
      start(ready, { cancellable: true, onCancel: function () {} });
      return;
    }
    if (gateOpen || dlg) return;
    gateOpen = true;
    var mask = el("div", "bindmask");
    var box = el("div", "bindbox bgate");
    var head = el("div", "bhead");
    head.appendChild(el("div", "btitle", "切换班级"));
    box.appendChild(head);
    var body = el("div", "bbody");
    body.appendChild(el("div", "bq", "为防误操作，请先输入当前班级（" + fullName(cur) + "）的班级码："));
    var input = codeInput("本班班级码");
    body.appendChild(input);
    var err = el("div", "berr");
    err.hidden = true;
    body.appendChild(err);
    var row = el("div", "bbtns");
    var cancel = button("bghost", "取消");
    var ok = button("bprimary", "确认，选择新班级 →");
    row.appendChild(cancel);
    row.appendChild(ok);
    body.appendChild(row);
    box.appendChild(body);
    mask.appendChild(box);
    document.body.appendChild(mask);
    var release = holdFocus(box, input);

    var closed = false;
    var closeGate = function () {
      closed = true;
      gateOpen = false;
      if (mask.parentNode) mask.parentNode.removeChild(mask);
      release();
    };
    var showErr = function (t) {
      err.textContent = t;
      err.hidden = false;
      // Restart the shake on every error.
      err.classList.remove("shake");
      void err.offsetWidth;
      err.classList.add("shake");
    };
    var restore = function () {
      ok.disabled = false;
      ok.textContent = "确认，选择新班级 →";
    };
    var submit = function () {
      var code = input.value.trim();
      if (!code) { showErr("请输入班级码"); return; }
      if (!headerSafe(code)) { showErr(CODE_CHARS); return; }
      ok.disabled = true;
      ok.textContent = "验证中…";
      request("POST", "/api/bind/verify", { campus: cur.campus, cohort: cur.cohort, num: cur.num, code: code }).then(function (r) {
        if (closed) return;
        if (r.ok !== true) {
          restore();
          showErr("班级码不正确：请核对后重新输入（或向管理员确认）");
          input.value = "";
          input.focus();
          return;
        }
        cur.code = code;
        var prev = save(cur);
        closeGate();
        // The old binding stays stored until the new class is saved, so a
        // page closed mid-dialog leaves the device on its old class.
        openDialog(ready, {
          cancellable: true,
          onCancel: function () { if (!get()) save(prev); },
        });
      }, function (e) {
        if (closed) return;
        restore();
        showErr(failText(e, "网络异常，请重试"));
      });
    };
    ok.addEventListener("click", submit);
    input.addEventListener("keydown", function (e) {
      if (e.key === "Enter" && !ok.disabled) submit();
    });
    cancel.addEventListener("click", closeGate);
    mask.addEventListener("click", function (e) { if (e.target === mask) closeGate(); });
  }

  /* ---------- timetable upload ---------- */

  function uploadTimetable(file, binding, onOk, onErr) {
    var fail = function (t) { if (typeof onErr === "function") onErr(t); };
    try {
      var reader = new FileReader();
      reader.onerror = function () { fail("读取文件失败"); };
      reader.onload = function () {
        var img = new Image();
        img.onerror = function () { fail("不是有效的图片文件"); };
        img.onload = function () {
          var url;
          try {
            var w = img.naturalWidth;
            var h = img.naturalHeight;
            var scale = Math.min(1, 2200 / w);
            var canvas = document.createElement("canvas");
            canvas.width = Math.max(200, Math.round(w * scale));
            canvas.height = Math.max(120, Math.round(h * scale));
            canvas.getContext("2d").drawImage(img, 0, 0, canvas.width, canvas.height);
            url = canvas.toDataURL("image/jpeg", 0.86);
          } catch (e) {
            fail("图片处理失败");
            return;
          }
          if (url.length > MAX_IMAGE_TEXT) { fail("图片压缩后仍过大"); return; }
          var b = binding || {};
          request("PUT", "/api/timetable", { "class": str(b.id), image: url }, { "X-Class-Code": str(b.code) }).then(function (r) {
            if (r.ok === true) {
              if (typeof onOk === "function") onOk(r.timetable, r.ttT !== undefined && r.ttT !== null ? r.ttT : Date.now());
            } else {
              fail(typeof r.error === "string" && r.error ? r.error : "上传失败");
            }
          }, function (e) { fail(failText(e, "网络异常，上传失败")); });
        };
        img.src = reader.result;
      };
      reader.readAsDataURL(file);
    } catch (e) {
      fail("图片处理失败");
    }
  }

  var BindFlow = {
    start: start,
    switchClass: switchClass,
    get: get,
    clear: clear,
    fullName: fullName,
    uploadTimetable: uploadTimetable,
    save: save,
  };

  if (typeof window === "object" && window) window.BindFlow = BindFlow;

  if (typeof module === "object" && module.exports) module.exports = { fullName: fullName };
})();
