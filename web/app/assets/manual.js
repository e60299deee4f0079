/* Manual page: theme button, print button, the contents toggle on phones and
   the contents link of the section being read. The contents list and the
   heading ids are written into the page by tools/gen-pages.mjs. */
(function () {
  "use strict";

  var PHONE = "(max-width: 900px)";

  // The target to mark: the largest recorded share above 0; on a tie the one
  // recorded first. `recorded` is [[id, ratio], …] in first-recorded order.
  function pickCurrent(recorded) {
    var best = null;
    var bestRatio = 0;
    for (var i = 0; i < recorded.length; i++) {
      if (recorded[i][1] > bestRatio) {
        best = recorded[i][0];
        bestRatio = recorded[i][1];
      }
    }
    return best;
  }

  function wireToggle(doc, win) {
    var nav = doc.getElementById("toc");
    var btn = doc.getElementById("tocToggle");
    if (!nav || !btn) return;
    function set(open) {
      nav.classList.toggle("open", open);
      btn.setAttribute("aria-expanded", open ? "true" : "false");
    }
    set(false);
    btn.addEventListener("click", function () {
      set(!nav.classList.contains("open"));
    });
    var mq = win.matchMedia ? win.matchMedia(PHONE) : null;
    if (mq) {
      var left = function (e) { if (!e.matches) set(false); };
      if (mq.addEventListener) mq.addEventListener("change", left);
      else if (mq.addListener) mq.addListener(left);
    }
    nav.addEventListener("click", function (e) {
      var a = e.target && e.target.closest ? e.target.closest("a[href^='#']") : null;
      if (a && mq && mq.matches) set(false);
    });
  }

  function wireHighlight(doc, win) {
    var links = Array.prototype.slice.call(doc.querySelectorAll("#toc a[href^='#']"));
    if (!links.length || typeof win.IntersectionObserver !== "function") return;
    var byId = {};
    var targets = [];
    links.forEach(function (a) {
      var id = decodeURIComponent(a.getAttribute("href").slice(1));
      var t = doc.getElementById(id);
      if (!t) return;
      if (!byId[id]) {
        byId[id] = [];
        targets.push(t);
      }
      byId[id].push(a);
    });
    if (!targets.length) return;
    // Ratios of earlier reports stay: a heading scrolled past keeps its last share.
    var ratios = new Map();
    var io = new win.IntersectionObserver(function (entries) {
      entries.forEach(function (en) {
        ratios.set(en.target.id, en.isIntersecting ? en.intersectionRatio : 0);
      });
      var current = pickCurrent(Array.from(ratios.entries()));
      links.forEach(function (a) { a.classList.remove("on"); });
      if (current && byId[current]) byId[current].forEach(function (a) { a.classList.add("on"); });
    }, { rootMargin: "-72px 0px -70% 0px", threshold: [0, 0.25, 0.6, 1] });
    targets.forEach(function (t) { io.observe(t); });
  }

  function start(doc, win) {
    var theme = doc.getElementById("btnTheme");
    if (win.UI && typeof win.UI.bindTheme === "function") win.UI.bindTheme(theme);
    else if (theme) theme.hidden = true;
    var print = doc.getElementById("btnPrint");
    if (print) print.addEventListener("click", function () { win.print(); });
    wireToggle(doc, win);
    wireHighlight(doc, win);
  }

  if (typeof window === "object" && window && window.document) start(window.document, window);

  if (typeof module === "object" && module.exports) module.exports = { pickCurrent: pickCurrent };
})();
