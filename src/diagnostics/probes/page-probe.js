// Page probe: the board's main elements as the page window shows them. Run
// by the --probe= run in the page window; on other pages the missing
// elements read "缺少元素".
(function () {
  "use strict";
  var win = window;
  function shownAs(el) {
    if (!el) return "缺少元素";
    return getComputedStyle(el).display + (el.hasAttribute("hidden") ? "/hidden" : "");
  }
  function count(selector) { return document.querySelectorAll(selector).length; }
  var report = {
    href: location.href,
    bodyClass: document.body.className,
    topbar: shownAs(document.querySelector(".topbar")),
    main: shownAs(document.querySelector("main.app")),
    island: shownAs(document.getElementById("island")),
    cards: count(".card.subj"),
    nav: count("nav button"),
    sections: count("main section"),
    bodyBg: getComputedStyle(document.body).backgroundColor,
    viewport: win.innerWidth + "x" + win.innerHeight,
    chips: count(".isl-chip"),
    tts: (win.__TTS_VOICE__ || "(跟随班级)") + "/" + (win.__TTS_RATE__ || "(跟随班级)"),
    ttsEffective: win.__EFFECTIVE_TTS__ || "(还没播报过)",
  };
  var api = win.__TESSLY__;
  if (api && api.invoke) api.invoke("probe_report", { data: JSON.stringify(report) }).catch(function () {});
})();
