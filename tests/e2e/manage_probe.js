// Probe of the back office in the main window: logs in through this
// session's storage, then presses "导出班级码 CSV" once the page is unlocked.
(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || !/\/app\/manage\.html$/.test(location.pathname) || window.__MANAGE_PROBE__) return;
  window.__MANAGE_PROBE__ = true;
  if (sessionStorage.getItem('hwAdminToken') === null) {
    sessionStorage.setItem('hwAdminToken', 'admin-pass');
    location.reload();
    return;
  }
  (function poll() {
    if (!document.getElementById('login').hidden || document.querySelectorAll('#figures .fig').length !== 6) {
      setTimeout(poll, 100);
      return;
    }
    document.getElementById('btnExportCsv').click();
    api.invoke('probe_report', { data: 'manage export ' + location.hash });
  })();
})();
