// Settings probe: opens the widget layout's component editor when it is
// closed and reports what the component list rendered. Run by the settle
// thread in the settings window; throws (and reports nothing) while the page
// has no compBox yet.
(function () {
  "use strict";
  var btn = document.getElementById("btnComp");
  var box = document.getElementById("compBox");
  if (btn && box.hidden) btn.click();
  var list = document.getElementById("compList");
  function count(selector) { return list ? list.querySelectorAll(selector).length : 0; }
  function selectValue(id) {
    var el = document.getElementById(id);
    return el ? el.value : "";
  }
  var report = {
    toggles: count("input[type=checkbox]"),
    checked: count("input[type=checkbox]:checked"),
    selects: count("select"),
    nums: count("input[type=number]"),
    dates: count("input[type=date]"),
    stray: (document.body.innerText || "").indexOf("function renderComps") >= 0,
    editorOpen: !box.hidden,
    dock: selectValue("selDock"),
    anim: selectValue("selAnim"),
  };
  var api = window.__TESSLY__;
  if (api && api.invoke) api.invoke("probe_report", { data: "设置页现场：" + JSON.stringify(report) }).catch(function () {});
})();
