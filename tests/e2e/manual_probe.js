// Run in every local page by the manual's end-to-end test: reports where the
// manual's print button is, walks the main window from the product page to
// the manual, back, and on to the board by clicking their links, and sends
// main through the boot page to a target of the site.
(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || window.__MANUAL_PROBE__) return;
  window.__MANUAL_PROBE__ = true;
  var report = function (text) { return api.invoke('probe_report', { data: text }); };
  var page = location.pathname.split('/').pop();
  var print = document.getElementById('btnPrint');
  if (print) {
    document.fonts.ready.then(function () {
      var r = print.getBoundingClientRect();
      report('print ' + Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2));
    });
  }
  // ?boot=NAME: through the boot page to the site's page of that target.
  var boot = /[?&]boot=([a-z]+)/.exec(location.search);
  if (boot) api.invoke('boot_to', { target: boot[1], fullscreen: false });
  if (!/[?&]walk=1/.test(location.search) && sessionStorage.getItem('walk') === null) return;
  var step = Number(sessionStorage.getItem('walk') || '0');
  var links = [['intro.html', '.os-glinks a[href="manual.html"]'], ['manual.html', '.mfoot a[href="intro.html"]'],
               ['intro.html', '.os-gnav .os-buy']];
  if (step < links.length && links[step][0] === page) {
    sessionStorage.setItem('walk', String(step + 1));
    var a = document.querySelector(links[step][1]);
    // Leave the page only once the report is in.
    report('walk ' + step + ' ' + (a ? a.textContent.trim() : 'missing')).then(function () {
      if (a) a.click();
    });
  }
})();
