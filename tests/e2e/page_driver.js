// Runs in every local page of the client under test (TESSLY_TEST_EVAL, after
// a first line that sets window.__PAGE_DRIVER__ = {url, labels, tag}): in the
// windows named in `labels` it asks the test's driver server (harness.Driver)
// for script steps, runs each in the page itself and posts the outcome, the
// value as JSON text or the error. A test sees and works the real page. The
// driver knows the window as its label followed by `tag`, so that a request
// a page of an earlier client left waiting takes none of the next one's steps.
(function () {
  'use strict';
  var api = window.__TESSLY__, cfg = window.__PAGE_DRIVER__;
  if (!api || !cfg || window.__PAGE_DRIVER_ON__) return;
  if (cfg.labels.indexOf(api.window.label) < 0) return;
  var label = api.window.label + (cfg.tag || '');
  window.__PAGE_DRIVER_ON__ = true;

  function post(path, body) {
    return new Promise(function (resolve) {
      var x = new XMLHttpRequest();
      x.open('POST', cfg.url + path);
      x.onloadend = function () { resolve(); };
      x.send(JSON.stringify(body));
    });
  }
  function next() {
    return new Promise(function (resolve) {
      var x = new XMLHttpRequest();
      x.open('GET', cfg.url + '/next?label=' + encodeURIComponent(label));
      x.onload = function () { resolve(x.status === 200 ? JSON.parse(x.responseText) : null); };
      x.onerror = function () { setTimeout(function () { resolve(null); }, 500); };
      x.send();
    });
  }
  function run(step) {
    return Promise.resolve().then(function () {
      return (0, eval)(String(step.args && step.args.js));
    }).then(function (v) {
      return { ok: JSON.stringify(v === undefined ? null : v) };
    }, function (e) {
      return { err: String(e && e.stack || e) };
    });
  }
  (function loop() {
    next().then(function (step) {
      if (!step) return loop();
      return run(step).then(function (out) {
        out.id = step.id;
        return post('/result', out);
      }).then(loop);
    });
  })();
  post('/event', { label: label, kind: 'ready', path: location.pathname });
})();
