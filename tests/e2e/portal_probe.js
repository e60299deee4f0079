// Runs in every local page of the client under test (TESSLY_TEST_EVAL): in the
// teacher portal it passes the first-use gate as a teacher would, opens the
// schedule editor in the editor frame, enters it with the edit password,
// changes one cell (answering the editor's prompts) and saves, then reports
// what it saw as "portal {…}" (or where it got stuck).
(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || !/\/app\/teacher\.html$/.test(location.pathname) || window.__PORTAL_PROBE__) return;
  window.__PORTAL_PROBE__ = true;
  var started = Date.now();
  function report(o) { api.invoke('probe_report', { data: 'portal ' + JSON.stringify(o) }); }
  function until(test, then, what) {
    (function poll() {
      var v = null;
      try { v = test(); } catch (e) { v = null; }
      if (v) { then(v); return; }
      if (Date.now() - started > 120000) { report({ stuck: what }); return; }
      setTimeout(poll, 100);
    })();
  }
  function type(input, value) {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }
  function $(id) { return document.getElementById(id); }
  function byText(root, sel, text) {
    return Array.prototype.filter.call(root.querySelectorAll(sel), function (e) { return e.textContent.trim() === text; })[0];
  }

  until(function () { return $('gateCode') && !$('gate').hidden; }, function () {
    type($('gateName'), '王芳');
    type($('gateCode'), '246810');
    type($('gateFirstPass'), '3333');
    $('gateGo').click();
    until(function () { return document.querySelector('.trow .tstatus[data-state="todo"], .trow .tstatus[data-state="done"]'); }, function () {
      byText(document, '.trow button', '课表与作息').click();
      until(function () {
        var w = $('edFrame').contentWindow;
        return /\/app\/schedule\.html$/.test(w.location.pathname) && w.document.readyState === 'complete' && w.document.getElementById('gatePass') && w;
      }, function (w) {
        var d = w.document, answers = ['地理', '黄老师'];
        w.prompt = function () { return answers.shift(); };
        type(d.getElementById('gatePass'), '3333');
        d.getElementById('gateGo').click();
        until(function () { return d.querySelector('[data-key="cell:6:第1节"]'); }, function (cell) {
          cell.click();
          d.getElementById('btnSave').click();
          until(function () { return d.querySelector('.toast'); }, function (t) {
            report({
              signLine: $('signLine').textContent,
              title: $('edTitle').textContent,
              frame: $('edFrame').getAttribute('src'),
              state: d.getElementById('stateHint').textContent,
              cell: d.querySelector('[data-key="cell:6:第1节"]').textContent,
              toast: t.textContent,
            });
          }, 'toast');
        }, 'grid');
      }, 'frame');
    }, 'list');
  }, 'gate');
})();
