// Runs in every local page of the client under test (TESSLY_TEST_EVAL): once
// the board shows homework, it reports the class name, the homework cards and
// the longest round trip of its day requests, which bounds how far its idea of
// the server's clock can be off, as "board {…}" (after 60 s it reports
// whatever it shows).
(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || !/\/app\/index\.html$/.test(location.pathname) || window.__BOARD_PROBE__) return;
  window.__BOARD_PROBE__ = true;
  var start = Date.now();
  (function poll() {
    var cards = Array.prototype.slice.call(document.querySelectorAll('#subgrid .card.subj'));
    if (!cards.length && Date.now() - start < 60000) { setTimeout(poll, 100); return; }
    var clazz = document.getElementById('clazz');
    api.invoke('probe_report', { data: 'board ' + JSON.stringify({
      clazz: clazz ? clazz.textContent : null,
      cards: cards.map(function (c) { return c.textContent.replace(/\s+/g, ' ').trim(); }),
      dayMs: performance.getEntriesByType('resource').filter(function (e) { return /\/api\/day\?/.test(e.name); })
        .reduce(function (most, e) { return Math.max(most, e.duration); }, 0)
    }) });
  })();
})();
