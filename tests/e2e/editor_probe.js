// Runs in every local page of the client under test (TESSLY_TEST_EVAL) and
// plays a classroom's way from the board to the homework editor and back:
//   board in main: once it shows its day, follows its "布置 / 修改作业" link;
//   editor in main: passes the gate, opens the board beside it ("查看大屏 ↗"),
//     adds an entry to 物理, signs as 李华 and reports the save;
//   board in the page window: reports what it shows first, then once the
//     entry appears (it reloads its day every 30 s).
// Reports: "board main …", "editor saved …", "board page first …",
// "board page now …" (after 60 s it reports whatever it shows).
(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || window.__EDITOR_PROBE__) return;
  window.__EDITOR_PROBE__ = true;
  var ENTRY = '力学练习 e2e';
  var label = api.window.label;
  var page = location.pathname;
  function report(text) { api.invoke('probe_report', { data: text }); }
  function $(sel) { return document.querySelector(sel); }
  function byText(sel, text) {
    return Array.prototype.filter.call(document.querySelectorAll(sel), function (e) {
      return e.textContent.trim() === text;
    })[0] || null;
  }
  // Calls next(value) once find() gives something; fail(label) after ms.
  function when(find, ms, next, what) {
    var start = Date.now();
    (function poll() {
      var v = find();
      if (v) { next(v); return; }
      if (Date.now() - start > ms) { report('probe timeout ' + label + ' ' + what); return; }
      setTimeout(poll, 100);
    })();
  }
  function cards() {
    return Array.prototype.map.call(document.querySelectorAll('#subgrid .card.subj'), function (c) {
      return c.textContent.replace(/\s+/g, ' ').trim();
    });
  }

  if (/\/app\/index\.html$/.test(page) && label === 'main') {
    when(function () {
      var a = document.getElementById('assignlink');
      return a && /\?d=/.test(a.getAttribute('href')) && $('#upd').textContent ? a : null;
    }, 30000, function (a) {
      report('board main ' + JSON.stringify({ cards: cards(), href: a.getAttribute('href') }));
      a.click();
    }, 'board');
    return;
  }

  if (/\/app\/admin\.html$/.test(page) && label === 'main') {
    when(function () { return $('.gatebox input[type=password]'); }, 20000, function (pass) {
      pass.value = '3333';
      byText('.gatebox button', '进入').click();
      when(function () { return $('#panel.loading') ? null : byText('#subChips .subchip', '物理'); }, 20000, function (chip) {
        byText('.edacts button', '查看大屏 ↗').click();
        // Saves only once the board beside it has shown the day without the entry.
        when(function () { return localStorage.getItem('e2eBoardUp'); }, 30000, function () {
          chip.click();
          $('.freeform textarea').value = ENTRY;
          $('.freeform .addbtn').click();
          when(function () {
            return Array.prototype.filter.call(document.querySelectorAll('.signsheet .signbtn'), function (b) {
              return /李华/.test(b.textContent);
            })[0];
          }, 20000, function (who) {
            who.click();
            when(function () { return /^已自动保存到/.test($('#saveHint').textContent) ? $('#saveHint') : null; }, 20000, function (hint) {
              report('editor saved ' + JSON.stringify({ hint: hint.textContent, search: location.search }));
            }, 'save');
          }, 'sign');
        }, 'board beside');
      }, 'ready');
    }, 'gate');
    return;
  }

  if (/\/app\/index\.html$/.test(page) && label === 'page') {
    when(function () { return $('#upd') && $('#upd').textContent; }, 30000, function () {
      report('board page first ' + JSON.stringify(cards()));
      localStorage.setItem('e2eBoardUp', '1');
      var start = Date.now();
      (function poll() {
        var now = cards();
        if (now.join(' ').indexOf(ENTRY) >= 0 || Date.now() - start > 60000) {
          report('board page now ' + JSON.stringify(now));
          return;
        }
        setTimeout(poll, 200);
      })();
    }, 'board page');
  }
})();
