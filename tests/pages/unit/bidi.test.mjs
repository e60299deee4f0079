// Server texts set inside the pages' own texts are bidi-isolated: one case
// table run against every page's copy of the rule, so the copies cannot drift.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPageScript, loadInlineScript } from "./load-script.mjs";

const COPIES = {
  "display.js": loadPageScript("web/app/assets/display.js").bidi,
  "timetable.js": loadPageScript("web/app/assets/timetable.js").bidi,
  "bind.js": loadPageScript("web/app/assets/bind.js").bidi,
  "admin.js": loadPageScript("web/app/assets/admin.js").bidi,
  "manage.js": loadPageScript("web/app/assets/manage.js").bidi,
  "schedule.js": loadPageScript("web/app/assets/schedule.js").bidi,
  "teacher.js": loadPageScript("web/app/assets/teacher.js").bidi,
  "widget.js": loadPageScript("web/widget.js").bidi,
  "settings.html": loadInlineScript("web/settings.html").bidi,
};
const FSI = "\u2068", PDI = "\u2069";

const CASES = [
  // [server text, as set into our text]
  ["第1节", "第1节"],
  ["Unit 3 · 1–2", "Unit 3 · 1–2"],
  ["", ""],
  ["第1节\u202E", FSI + "第1节\u202E" + PDI], // right-to-left override
  ["\u202Bx\u202C", FSI + "\u202Bx\u202C" + PDI], // embedding and its pop
  ["\u200Fa", FSI + "\u200Fa" + PDI], // right-to-left mark
  ["שלום", FSI + "שלום" + PDI], // Hebrew letters
  ["مرحبا 12", FSI + "مرحبا 12" + PDI], // Arabic letters and digits
  ["\u{10900}", FSI + "\u{10900}" + PDI], // a right-to-left letter beyond the BMP
  ["a\u2069b\u2066c", FSI + "abc" + PDI], // its own isolate controls cannot close ours
  [42, "42"],
];

test("server texts with right-to-left letters or controls are isolated", () => {
  for (const [name, bidi] of Object.entries(COPIES)) {
    assert.equal(typeof bidi, "function", name);
    for (const [input, want] of CASES) assert.equal(bidi(input), want, `${name}: ${JSON.stringify(input)}`);
  }
});
