/* Product page (intro.html): theme, local navigation, the reveal of sections
   as they scroll in, and the media slots, which show only a file that loads. */
(function () {
  "use strict";

  var THEME_KEY = "hwTheme";
  var NAV_LINE = 180; // px below the top of the view
  var STEP_MS = 70;
  var MEDIA = "assets/shots/";

  // Delay of the n-th (0-based) reveal element among its siblings.
  function revealDelay(n) {
    return STEP_MS * Math.min(Math.max(0, n), 3);
  }

  // The theme to show: a stored "dark" or "light", else dark.
  function pickTheme(stored) {
    return stored === "dark" || stored === "light" ? stored : "dark";
  }

  // Index of the current link: the last, in link order, whose section top
  // (null: no section) is at most `line` px below the top of the view.
  function currentIndex(tops, line) {
    var at = -1;
    for (var i = 0; i < tops.length; i++) {
      if (tops[i] !== null && tops[i] <= line) at = i;
    }
    return at;
  }

  function start(doc, win) {
    var root = doc.documentElement;
    // From here on the style sheet hides what has not been revealed yet.
    root.classList.add("os-anim");

    var reduce = !!(win.matchMedia && win.matchMedia("(prefers-reduced-motion: reduce)").matches);

    /* ---------- theme ---------- */
    var meta = doc.querySelector('meta[name="theme-color"]');
    function stored() {
      try {
        var v = win.localStorage.getItem(THEME_KEY);
        return v === "dark" || v === "light" ? v : null;
      } catch (e) {
        return null;
      }
    }
    function apply(t) {
      root.setAttribute("data-theme", t);
      if (meta) meta.setAttribute("content", t === "dark" ? "#000000" : "#fbfbfd");
    }
    apply(pickTheme(stored()));
    var scheme = win.matchMedia ? win.matchMedia("(prefers-color-scheme: dark)") : null;
    if (scheme) {
      var follow = function (e) { if (stored() === null) apply(e.matches ? "dark" : "light"); };
      if (scheme.addEventListener) scheme.addEventListener("change", follow);
      else if (scheme.addListener) scheme.addListener(follow);
    }
    var themeBtn = doc.getElementById("osTheme");
    if (themeBtn) {
      themeBtn.addEventListener("click", function () {
        var next = root.getAttribute("data-theme") === "dark" ? "light" : "dark";
        try { win.localStorage.setItem(THEME_KEY, next); } catch (e) { /* not remembered */ }
        apply(next);
      });
    }

    /* ---------- local navigation ---------- */
    var lnav = doc.getElementById("lnav");
    var hero = doc.getElementById("top");
    var links = lnav ? Array.prototype.slice.call(lnav.querySelectorAll(".lnav-links a[href^='#']")) : [];
    var targets = links.map(function (a) { return doc.getElementById(a.getAttribute("href").slice(1)); });
    var queued = false;
    function updateNav() {
      queued = false;
      if (!lnav) return;
      var heroH = hero ? hero.offsetHeight : 0;
      lnav.classList.toggle("on", win.pageYOffset > heroH - NAV_LINE);
      var tops = targets.map(function (t) { return t ? t.getBoundingClientRect().top : null; });
      var cur = currentIndex(tops, NAV_LINE);
      links.forEach(function (a, i) { a.classList.toggle("on", i === cur); });
    }
    function queueNav() {
      if (queued) return;
      queued = true;
      (win.requestAnimationFrame || setTimeout)(updateNav);
    }
    win.addEventListener("scroll", queueNav, { passive: true });
    win.addEventListener("resize", updateNav);
    updateNav();

    /* ---------- reveal ---------- */
    var rv = Array.prototype.slice.call(doc.querySelectorAll(".os-rv"));
    function siblingIndex(el) {
      var n = 0;
      for (var s = el.previousElementSibling; s; s = s.previousElementSibling) {
        if (s.classList.contains("os-rv")) n++;
      }
      return n;
    }
    if (reduce || typeof win.IntersectionObserver !== "function") {
      rv.forEach(function (el) { el.classList.add("in"); });
    } else {
      var io = new win.IntersectionObserver(function (entries) {
        entries.forEach(function (en) {
          if (!en.isIntersecting) return;
          var el = en.target;
          el.style.transitionDelay = revealDelay(siblingIndex(el)) + "ms";
          el.classList.add("in");
          io.unobserve(el);
        });
      }, { rootMargin: "0px 0px -10% 0px", threshold: 0.06 });
      rv.forEach(function (el) { io.observe(el); });
    }

    /* ---------- media slots ---------- */
    // Found by the elements' own load and error events: the local origin
    // answers a missing file with a page, so a status says nothing.
    function show(slot, el) {
      slot.insertBefore(el, slot.firstChild);
      slot.classList.add("has-shot");
      var holder = slot.parentElement && slot.parentElement.closest(".os-media-row, .os-media-col");
      if (holder) holder.classList.add("has-shot");
    }
    function pictures(slot, base, exts) {
      if (!exts.length) return;
      var img = new win.Image();
      img.alt = "";
      img.onload = function () { show(slot, img); };
      img.onerror = function () { pictures(slot, base, exts.slice(1)); };
      img.src = base + exts[0];
    }
    function videos(slot, base, exts) {
      if (!exts.length) {
        pictures(slot, base, [".webp", ".jpg", ".png"]);
        return;
      }
      var v = doc.createElement("video");
      var settled = false;
      v.muted = true;
      v.loop = true;
      v.playsInline = true;
      v.setAttribute("playsinline", "");
      v.preload = "auto";
      if (reduce) v.controls = true;
      else v.autoplay = true;
      v.addEventListener("loadeddata", function () {
        if (settled) return;
        settled = true;
        show(slot, v);
        if (!reduce) {
          var p = v.play();
          if (p && p.catch) p.catch(function () {});
        }
      });
      v.addEventListener("error", function () {
        if (settled) return;
        settled = true;
        videos(slot, base, exts.slice(1));
      });
      v.src = base + exts[0];
    }
    Array.prototype.slice.call(doc.querySelectorAll("[data-shot]")).forEach(function (slot) {
      var base = MEDIA + slot.getAttribute("data-shot");
      if (slot.getAttribute("data-video") === "1") videos(slot, base, [".mp4", ".webm"]);
      else pictures(slot, base, [".webp", ".jpg", ".png"]);
    });
  }

  if (typeof window === "object" && window && window.document) start(window.document, window);

  if (typeof module === "object" && module.exports) {
    module.exports = { revealDelay: revealDelay, pickTheme: pickTheme, currentIndex: currentIndex };
  }
})();
