/* Shared UI: select enhancer (segmented control, chip grid, drop-down), the
   light/dark theme shared through hwTheme, the school-day rule, and the
   keyboard hold of modal dialogs. */
(function () {
  "use strict";

  var THEME_KEY = "hwTheme";
  var GRID_LABEL = /^\d+\s*[班页课时]?$/;

  /* ---------- dates ---------- */

  function pad2(n) {
    return (n < 10 ? "0" : "") + n;
  }

  function toIso(d) {
    return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate());
  }

  function fromIso(s) {
    var m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(String(s === undefined || s === null ? "" : s));
    if (!m) return new Date(NaN);
    return new Date(+m[1], +m[2] - 1, +m[3]);
  }

  function list(v) {
    return Array.isArray(v) ? v : [];
  }

  // First match wins: holiday, make-up school day, else Monday to Friday.
  function isSchoolDay(date, cal) {
    var d = typeof date === "string" ? fromIso(date) : date;
    if (!(d instanceof Date) || isNaN(d.getTime())) return false;
    var iso = toIso(d);
    var c = cal && typeof cal === "object" ? cal : {};
    if (list(c.holidays).indexOf(iso) >= 0) return false;
    if (list(c.schoolDays).indexOf(iso) >= 0) return true;
    var wd = d.getDay();
    return wd >= 1 && wd <= 5;
  }

  function focusDate() {
    return toIso(new Date());
  }

  function nextSchoolDayFrom(iso, cal) {
    var d = fromIso(iso);
    if (isNaN(d.getTime())) return iso;
    for (var i = 1; i <= 60; i++) {
      var c = new Date(d.getFullYear(), d.getMonth(), d.getDate() + i);
      if (isSchoolDay(c, cal)) return toIso(c);
    }
    return iso;
  }

  /* ---------- theme ---------- */

  function currentTheme() {
    try {
      return window.localStorage.getItem(THEME_KEY) === "dark" ? "dark" : "light";
    } catch (e) {
      return "light";
    }
  }

  function applyTheme(t) {
    var theme = t === "dark" ? "dark" : "light";
    document.documentElement.setAttribute("data-theme", theme);
    var meta = document.querySelector('meta[name="theme-color"]');
    if (meta) meta.setAttribute("content", theme === "dark" ? "#000000" : "#f2f2f7");
  }

  function storageWorks() {
    try {
      window.localStorage.getItem(THEME_KEY);
      return true;
    } catch (e) {
      return false;
    }
  }

  function bindTheme(btn) {
    if (!btn) return;
    applyTheme(currentTheme());
    btn.addEventListener("click", function (ev) {
      // Without storage the page's own theme is the one to flip.
      var cur = storageWorks() ? currentTheme() : document.documentElement.getAttribute("data-theme");
      var next = cur === "dark" ? "light" : "dark";
      var set = function () {
        try { window.localStorage.setItem(THEME_KEY, next); } catch (e) { /* not remembered */ }
        applyTheme(next);
      };
      var reduce = window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
      var root = document.documentElement;
      if (!document.body.classList.contains("page-display") || reduce || typeof document.startViewTransition !== "function") {
        root.classList.add("theme-anim");
        set();
        setTimeout(function () { root.classList.remove("theme-anim"); }, 520);
        return;
      }
      var w = window.innerWidth;
      var h = window.innerHeight;
      var x = ev && ev.clientX ? ev.clientX : w - 60;
      var y = ev && ev.clientY ? ev.clientY : 40;
      var r = Math.hypot(Math.max(x, w - x), Math.max(y, h - y));
      var vt = document.startViewTransition(set);
      vt.ready.then(function () {
        root.animate(
          { clipPath: ["circle(0px at " + x + "px " + y + "px)", "circle(" + r + "px at " + x + "px " + y + "px)"] },
          { duration: 500, easing: "cubic-bezier(0.4, 0, 0.2, 1)", pseudoElement: "::view-transition-new(root)" }
        );
      }).catch(function () {});
    });
  }

  /* ---------- select enhancer ---------- */

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function optionsOf(sel) {
    return Array.prototype.slice.call(sel.options);
  }

  function enhanceSelect(sel) {
    if (!sel || sel.__uiEnhanced) return null;
    sel.__uiEnhanced = true;

    var box = el("span", "uibox");
    sel.parentNode.insertBefore(box, sel);
    box.appendChild(sel);
    sel.classList.add("uihidden");

    var state = { control: null, kind: "", menu: null, open: false };

    function choose(value) {
      nativeSet(value);
      redraw();
      sel.dispatchEvent(new Event("change", { bubbles: true }));
    }

    function closeMenu() {
      if (state.menu) state.menu.classList.remove("show");
      state.open = false;
    }

    function placeMenu() {
      if (!state.menu || !state.control) return;
      var btn = state.control.querySelector(".uidrop-btn");
      var r = btn.getBoundingClientRect();
      state.menu.style.left = r.left + "px";
      state.menu.style.top = r.bottom + 6 + "px";
      state.menu.style.minWidth = r.width + "px";
    }

    function buildSeg() {
      box.className = "uibox uibox-seg";
      var c = el("span", "uiseg");
      c.appendChild(el("span", "uiseg-thumb"));
      optionsOf(sel).forEach(function (o) {
        var b = el("button", "uiseg-btn", o.text);
        b.type = "button";
        b.setAttribute("data-value", o.value);
        b.addEventListener("click", function () { choose(o.value); });
        c.appendChild(b);
      });
      return c;
    }

    function buildGrid() {
      box.className = "uibox uibox-grid";
      var opts = optionsOf(sel);
      var numeric = opts.every(function (o) { return GRID_LABEL.test(o.text.trim()); });
      var c = el("span", numeric ? "uigrid" : "uichipwrap");
      opts.forEach(function (o, i) {
        var b = el("button", "uichip", o.text);
        b.type = "button";
        b.setAttribute("data-value", o.value);
        b.style.animationDelay = i * 22 + "ms";
        b.addEventListener("click", function () { choose(o.value); });
        c.appendChild(b);
      });
      return c;
    }

    function buildDrop() {
      box.className = "uibox uibox-drop";
      var c = el("span", "uidrop");
      var b = el("button", "uidrop-btn");
      b.type = "button";
      b.appendChild(el("span", "uidrop-label"));
      b.appendChild(el("span", "uidrop-caret", "⌄"));
      b.addEventListener("click", function (e) {
        e.stopPropagation();
        if (state.open) { closeMenu(); return; }
        placeMenu();
        state.menu.classList.add("show");
        state.open = true;
      });
      c.appendChild(b);
      state.menu = el("div", "uidrop-menu");
      document.body.appendChild(state.menu);
      return c;
    }

    function fillMenu() {
      var menu = state.menu;
      while (menu.firstChild) menu.removeChild(menu.firstChild);
      optionsOf(sel).forEach(function (o) {
        var it = el("div", "uidrop-item", o.text);
        it.setAttribute("data-value", o.value);
        if (o.selected && sel.selectedIndex >= 0) it.classList.add("on");
        it.addEventListener("click", function (e) {
          e.stopPropagation();
          closeMenu();
          choose(o.value);
        });
        menu.appendChild(it);
      });
    }

    function placeThumb() {
      var c = state.control;
      if (!c || state.kind !== "seg") return;
      var thumb = c.querySelector(".uiseg-thumb");
      var on = c.querySelector(".uiseg-btn.on");
      if (!thumb || !on || c.offsetWidth === 0 || on.offsetWidth === 0) return;
      var left = on.getBoundingClientRect().left - c.getBoundingClientRect().left - 3;
      thumb.style.width = on.offsetWidth + "px";
      thumb.style.transform = "translateX(" + left + "px)";
      thumb.classList.add("ready");
    }

    function redraw() {
      var c = state.control;
      if (!c) return;
      var value = sel.value;
      var hasSel = sel.selectedIndex >= 0;
      var btns = c.querySelectorAll("[data-value]");
      for (var i = 0; i < btns.length; i++) {
        btns[i].classList.toggle("on", hasSel && btns[i].getAttribute("data-value") === value);
      }
      if (state.kind === "drop") {
        var o = sel.options[sel.selectedIndex];
        c.querySelector(".uidrop-label").textContent = o ? o.text : "";
        fillMenu();
      }
      if (state.kind === "seg") {
        (window.requestAnimationFrame || setTimeout)(placeThumb);
      }
    }

    function mount() {
      if (state.control && state.control.parentNode) state.control.parentNode.removeChild(state.control);
      if (state.menu && state.menu.parentNode) state.menu.parentNode.removeChild(state.menu);
      state.menu = null;
      state.open = false;
      var n = sel.options.length;
      state.kind = n <= 4 ? "seg" : n <= 30 ? "grid" : "drop";
      state.control = state.kind === "seg" ? buildSeg() : state.kind === "grid" ? buildGrid() : buildDrop();
      box.appendChild(state.control);
      redraw();
    }

    var proto = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value");
    function nativeSet(v) {
      if (proto && proto.set) proto.set.call(sel, v);
      else sel.selectedIndex = optionsOf(sel).map(function (o) { return o.value; }).indexOf(String(v));
    }
    try {
      Object.defineProperty(sel, "value", {
        configurable: true,
        get: function () { return proto.get.call(sel); },
        set: function (v) { proto.set.call(sel, v); redraw(); },
      });
    } catch (e) { /* the control then follows only option changes */ }

    document.addEventListener("click", function () {
      if (state.open) closeMenu();
    });
    window.addEventListener("resize", function () {
      if (state.open) placeMenu();
      if (state.kind === "seg") placeThumb();
    });
    if (typeof MutationObserver === "function") {
      new MutationObserver(mount).observe(sel, { childList: true, subtree: true });
    }
    // Choices made on the native element itself (keyboard, scripts) show too.
    sel.addEventListener("change", redraw);

    mount();
    return state.control;
  }

  /* ---------- modal dialogs: the keyboard stays inside ---------- */

  // Held dialogs, the top one last: only it takes the keyboard. Tab is
  // handled here rather than left to the engine, whose order would walk out
  // of the dialog into the page under the mask.
  var held = [];
  var FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
    'textarea:not([disabled]), iframe, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

  function focusables(box) {
    return Array.prototype.filter.call(box.querySelectorAll(FOCUSABLE), function (e) {
      return e.getClientRects().length > 0 && window.getComputedStyle(e).visibility !== "hidden";
    });
  }

  // A dialog a page removed without its release holds nothing any more.
  function topHeld() {
    while (held.length && !held[held.length - 1].box.isConnected) held.pop();
    return held[held.length - 1] || null;
  }

  function focusBox(box) {
    // Focus the box itself without a ring: it is the dialog, not a control.
    if (!box.hasAttribute("tabindex")) {
      box.setAttribute("tabindex", "-1");
      box.style.outline = "none";
    }
    box.focus();
  }

  function focusInto(h) {
    var f = focusables(h.box)[0];
    if (f) f.focus();
    else focusBox(h.box);
  }

  function onHeldKey(e) {
    var top = topHeld();
    if (!top || e.key !== "Tab" || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    var list = focusables(top.box);
    if (!list.length) { focusInto(top); return; }
    var i = list.indexOf(document.activeElement);
    var next = e.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : (i < 0 || i === list.length - 1 ? 0 : i + 1);
    list[next].focus();
  }

  // Focus that lands behind the top dialog (a click, a script) goes back into it.
  function onHeldFocus(e) {
    var top = topHeld();
    if (top && !top.box.contains(e.target)) focusInto(top);
  }

  // Holds the keyboard inside box until the returned function is called; then
  // focus goes back where it was. first: what to focus now (the box itself
  // to wait for the page's choice); without it the first control, or, in a
  // box still being filled, the box and then its first control.
  function holdFocus(box, first) {
    var h = { box: box, back: document.activeElement };
    if (!held.length) {
      document.addEventListener("keydown", onHeldKey, true);
      document.addEventListener("focusin", onHeldFocus, true);
    }
    held.push(h);
    if (first === box) focusBox(box);
    else if (first && box.contains(first)) first.focus();
    if (!box.contains(document.activeElement)) focusInto(h);
    if (!first) {
      Promise.resolve().then(function () {
        if (topHeld() === h && document.activeElement === box) focusInto(h);
      });
    }
    return function release() {
      var i = held.indexOf(h);
      if (i < 0) return;
      var wasTop = i === held.length - 1;
      held.splice(i, 1);
      if (!held.length) {
        document.removeEventListener("keydown", onHeldKey, true);
        document.removeEventListener("focusin", onHeldFocus, true);
      }
      if (!wasTop) return;
      var back = h.back;
      var top = topHeld();
      if (back && back !== document.body && document.contains(back) && typeof back.focus === "function" &&
          (!top || top.box.contains(back))) back.focus();
      // A control that cannot take focus now (disabled while it waits) leaves it in the dialog below.
      if (top && !top.box.contains(document.activeElement)) focusInto(top);
    };
  }

  var UI = {
    enhanceSelect: enhanceSelect,
    bindTheme: bindTheme,
    applyTheme: applyTheme,
    currentTheme: currentTheme,
    isSchoolDay: isSchoolDay,
    focusDate: focusDate,
    nextSchoolDayFrom: nextSchoolDayFrom,
    toIso: toIso,
    fromIso: fromIso,
    holdFocus: holdFocus,
  };

  if (typeof window === "object" && window) window.UI = UI;

  if (typeof module === "object" && module.exports) module.exports = UI;
})();
