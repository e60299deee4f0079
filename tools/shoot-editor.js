// Page-side half of tools/shoot-editor.py, run in the client's local pages
// (TESSLY_TEST_EVAL). It drives the homework editor (in main, or in the frame
// of the narrow fixture) through three states and reports "shot <name>" when
// each is on screen; the other half grabs the window then. Each state stays
// for PAUSE ms.
(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || api.window.label !== 'main' || window.__SHOOT__) return;
  var inFrame = /\/_test\/narrow\.html$/.test(location.pathname);
  if (!inFrame && !/\/app\/admin\.html$/.test(location.pathname)) return;
  window.__SHOOT__ = true;
  var PAUSE = 4000;

  function report(text) { api.invoke('probe_report', { data: text }); }
  function target() {
    var f = document.getElementById('narrow');
    return inFrame ? (f && f.contentWindow) : window;
  }
  function when(find, next, what) {
    var start = Date.now();
    (function poll() {
      var w = target();
      var v = w && w.document && w.document.body ? find(w.document, w) : null;
      if (v) { next(v, w.document, w); return; }
      if (Date.now() - start > 30000) { report('shot timeout ' + what); return; }
      setTimeout(poll, 100);
    })();
  }
  function byText(doc, sel, text) {
    return Array.prototype.filter.call(doc.querySelectorAll(sel), function (e) {
      return e.textContent.replace(/\d+$/, '').trim() === text;
    })[0] || null;
  }
  function chip(doc, card, label) {
    var c = doc.querySelectorAll('.fcard')[card];
    return Array.prototype.filter.call(c.querySelectorAll('.chip'), function (b) { return b.textContent === label; })[0];
  }
  // Scrolls so that el sits just below the sticky header.
  function scrollTo(w, el) {
    var head = w.document.querySelector('.edhead');
    var top = el.getBoundingClientRect().top + w.scrollY - (head ? head.offsetHeight : 0) - 12;
    w.scrollTo(0, Math.max(0, top));
  }
  function shot(name, then) {
    setTimeout(function () {
      report('shot ' + name);
      setTimeout(then, PAUSE);
    }, 900);
  }

  when(function (doc) { return doc.querySelector('.gatebox input[type=password]'); }, function (pass, doc) {
    pass.value = '3333';
    byText(doc, '.gatebox button', '进入').click();
    when(function (d) { return d.querySelector('#panel.loading') ? null : byText(d, '#subChips .subchip', '语文'); }, function (yw, doc, w) {
      yw.click();
      byText(doc, '#kinds .chip', '其他').click();
      // The wide window shows the whole page top; the phone scrolls to the list.
      if (inFrame) scrollTo(w, doc.querySelector('.listhead'));
      else w.scrollTo(0, 0);
      shot('list', function () {
        byText(doc, '#kinds .chip', '练习册').click();
        chip(doc, 0, '4').click();
        chip(doc, 0, '5').click();
        chip(doc, 1, '1').click();
        chip(doc, 1, '2').click();
        scrollTo(w, doc.querySelector('#panel'));
        shot('builder', function () {
          doc.querySelector('#builder .addbtn').click();
          when(function (d) { return d.querySelector('.signsheet .signbtn'); }, function () {
            shot('sign', function () { report('shot done'); });
          }, 'sign sheet');
        });
      });
    }, 'ready');
  }, 'gate');
})();
