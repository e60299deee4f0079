// Fetch script: one test request from the page's own origin, reported
// through the page's title ("API=…"), which the --selftest run reads. The
// class and code are placeholders: the answer only shows that the request
// went out and what came back.
(function () {
  "use strict";
  var date = new Date().toISOString().slice(0, 10);
  fetch("/api/day?class=demo-0&code=000000&date=" + date)
    .then(function (r) { return r.json(); })
    .then(function (j) {
      var merged = j && j.period ? j.period.merged : undefined;
      var n = merged === undefined || merged === null ? "-"
        : (Array.isArray(merged) ? merged.length : Object.keys(merged).length) + "科";
      document.title = "API=" + (j && j.ok === true ? "ok(作业" + n + ")" : "fail");
    })
    .catch(function (e) {
      document.title = "API=ERR " + (e && e.message !== undefined ? e.message : String(e));
    });
})();
