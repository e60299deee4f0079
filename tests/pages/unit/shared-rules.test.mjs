// Rules several pages carry by design, each in its own copy: one table of
// cases runs against every copy, so the copies cannot drift apart. A page
// with a new copy adds it to the list of its rule. The request rules that
// every page takes from the desktop adapter module are here too.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript, loadInlineScript } from "./load-script.mjs";

const display = loadPageScript("web/app/assets/display.js");
const timetable = loadPageScript("web/app/assets/timetable.js");
const schedule = loadPageScript("web/app/assets/schedule.js");
const apibase = loadPageScript("web/app/assets/apibase.js");
const settings = loadInlineScript("web/settings.html");
const widget = loadPageScript("web/widget.js");
const ui = loadPageScript("web/app/assets/ui.js");
const admin = loadPageScript("web/app/assets/admin.js");
const { QvlRemindText } = loadPageScript("web/app/assets/remindtext.js");

const D = (iso) => { const [y, m, d] = iso.split("-").map(Number); return new Date(y, m - 1, d); };

// [copy name, module] for every page that carries the rule.
const COPIES = {
  isBWeek: [["board", display], ["timetable page", timetable], ["schedule editor", schedule], ["widget", widget], ["settings page", settings]],
  isoWeek: [["board", display], ["timetable page", timetable], ["schedule editor", schedule], ["widget", widget], ["settings page", settings]],
  dates: [["board", display], ["schedule editor", schedule], ["widget", widget], ["settings page", settings]],
  newerThan: [["desktop adapter", apibase], ["settings page", settings]],
  // Date → YYYY-MM-DD and back, where a page has only these two.
  isoText: [["board", display.isoDate], ["schedule editor", schedule.isoDate], ["ui module", ui.toIso], ["homework editor", admin.toIso]],
  isoRead: [["board", display.parseIso], ["schedule editor", schedule.parseIso], ["homework editor", admin.parseIso]],
  // period name → cell of a date: A or B grid, then that date's overrides
  effectiveCells: [
    ["board", (s, d) => display.effectiveCells(s ? display.normSchedule(s) : null, d)],
    ["widget", (s, d) => widget.todayCol(s, d)],
  ],
  isSchoolDay: [["board", display], ["shared UI", ui], ["widget", widget]],
  isLesson: [["board", display], ["widget", widget]],
  // the one copy the app scripts take from the desktop adapter module, and
  // the copies of the two pages that stand alone
  bidi: [["shared page rules", apibase.QvlPage.bidi], ["widget", widget.bidi], ["settings page", settings.bidi]],
  // the board's bell and the settings page's preview of it: tones, then how they ring
  bellTone: [
    ["board", { tones: (set, kind) => display.bellPlan(set, kind).tones, ring: display.ringTones }],
    ["settings page", { tones: (set, kind) => settings.bellTones(kind, set), ring: settings.ringTones }],
  ],
  // the after reminder's line about the next school day
  nextSchoolDayLine: [
    ["board", (sched, cal, now) => {
      const nd = display.nextSchoolDayFirst(display.normSchedule(sched), cal, now.getTime());
      return nd ? "下一个上课日 · " + nd.day + " · " + nd.text : "";
    }],
    ["widget", (sched, cal, now) => widget.nextSchoolDayPreview({ config: { calendar: cal } }, sched, now)],
  ],
};

test("B weeks: the anchor's week is A, odd week distances are B, ISO weeks without an anchor", () => {
  const anchored = { useWeeks: true, weekAnchor: "2026-09-01" }; // a Tuesday
  const cases = [
    [anchored, "2026-09-03", false], // same week
    [anchored, "2026-08-31", false], // that week's Monday
    [anchored, "2026-09-07", true],
    [anchored, "2026-09-14", false],
    [anchored, "2026-08-30", true], // the Sunday before: one week back
    [anchored, "2026-08-24", true],
    [anchored, "2026-08-17", false],
    [{ useWeeks: true, weekAnchor: "2026-03-30" }, "2026-11-02", true], // 31 weeks, across a summer-time change
    [{ useWeeks: true, weekAnchor: "2026-03-30" }, "2026-11-09", false],
    [{ useWeeks: true }, "2026-09-28", true], // ISO week 40
    [{ useWeeks: true }, "2026-10-05", false], // week 41
    [{ useWeeks: true }, "2027-01-01", false], // week 53 of 2026
    [{ useWeeks: true, weekAnchor: "2026-02-30" }, "2026-09-28", true], // no such anchor: ISO rule
    [{ useWeeks: false, weekAnchor: "2026-09-01" }, "2026-09-07", false],
    [{}, "2026-09-28", false],
    [null, "2026-09-28", false],
  ];
  for (const [name, m] of COPIES.isBWeek) {
    for (const [board, date, want] of cases) assert.equal(m.isBWeek(board, D(date)), want, `${name}: ${JSON.stringify(board)} ${date}`);
  }
});

test("ISO week numbers", () => {
  const cases = [["2026-09-28", 40], ["2027-01-01", 53], ["2026-01-01", 1], ["2024-12-30", 1], ["2026-12-31", 53]];
  for (const [name, m] of COPIES.isoWeek) {
    for (const [date, want] of cases) assert.equal(m.isoWeek(D(date)), want, `${name}: ${date}`);
  }
});

test("local dates: ISO text, parsing only real dates, weekday keys Monday 1 … Sunday 7", () => {
  const late = new Date(2026, 8, 21, 23, 59);
  for (const [name, m] of COPIES.dates) {
    assert.equal(m.isoDate(new Date(2026, 0, 5, 0, 30)), "2026-01-05", name);
    assert.equal(m.isoDate(late), "2026-09-21", name);
    for (const bad of ["2026-02-30", "2026-13-01", "2026-9-1", " 2026-09-01", "", null, 20260901]) {
      assert.equal(m.parseIso(bad), null, `${name}: ${JSON.stringify(bad)}`);
    }
    assert.equal(m.isoDate(m.parseIso("2028-02-29")), "2028-02-29", name);
    assert.deepEqual(["2026-09-21", "2026-09-26", "2026-09-27"].map((d) => m.weekdayKey(D(d))), ["1", "6", "7"], name);
  }
});

test("dotted versions: leading integers, missing parts count 0, equal is not newer", () => {
  const cases = [
    ["0.2", "0.1.1", true], ["0.1.1", "0.1.1.0", false], ["0.1.10", "0.1.9", true], ["0.1.9", "0.1.10", false],
    ["0.2.0", "0.1.1", true], ["0.1.1", "0.1.1", false], ["1.0-beta", "0.9", true], ["1.0", "1.0-beta", false],
    ["0.1.2rc1", "0.1.1", true], ["v2", "1", false], ["", "0", false], [undefined, "0.1", false],
    ["0.0.1", undefined, true], ["1..2", "1.0.1", true],
  ];
  for (const [name, m] of COPIES.newerThan) {
    for (const [a, b, want] of cases) assert.equal(m.newerThan(a, b), want, `${name}: ${a} vs ${b}`);
  }
});

test("local dates written and read back; only real dates are read", () => {
  for (const [name, toIso] of COPIES.isoText) {
    for (const [d, want] of [[new Date(2026, 0, 5, 0, 0, 1), "2026-01-05"], [new Date(2026, 11, 31, 23, 59, 59), "2026-12-31"], [new Date(2028, 1, 29, 12), "2028-02-29"]]) {
      assert.equal(toIso(d), want, `${name}: ${d}`);
    }
  }
  for (const [name, read] of COPIES.isoRead) {
    const d = read("2026-03-09");
    assert.deepEqual([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()], [2026, 2, 9, 0], name);
    for (const bad of ["2026-02-30", "2026-13-01", "2026-3-9", "2026/03/09", "", null, undefined]) {
      assert.equal(read(bad), null, `${name}: ${JSON.stringify(bad)}`);
    }
  }
});

test("effective timetable of a day: A or B grid, the date's overrides, hidden mode", () => {
  const grid = { 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学" } }, 2: { 第1节: { s: "物理" } } };
  const gridB = { 1: { 第1节: { s: "英语", t: "张老师" } } };
  const mon = "2026-09-28"; // ISO week 40: a B week without anchor
  const weekA = { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" } };
  const cases = [
    [{ grid }, mon, weekA],
    [{ grid, gridB, board: { useWeeks: true } }, mon, { 第1节: { s: "英语", t: "张老师" } }],
    [{ grid, gridB: {}, board: { useWeeks: true } }, mon, weekA],
    [{ grid, gridB, board: { useWeeks: true } }, "2026-10-05", weekA],
    [{ grid, overrides: { [mon]: { 第1节: null, 第3节: { s: "化学", t: "陈老师" } } } }, mon, { 第2节: { s: "数学", t: "" }, 第3节: { s: "化学", t: "陈老师" } }],
    [{ grid, overrides: { "2026-09-29": { 第1节: null } } }, mon, weekA],
    [{ grid, board: { mode: "hidden" } }, mon, {}],
    [{ grid }, "2026-10-04", {}],
    [null, mon, {}],
  ];
  for (const [name, cellsOf] of COPIES.effectiveCells) {
    for (const [s, date, want] of cases) assert.deepEqual({ ...cellsOf(s, D(date)) }, want, `${name}: ${JSON.stringify(s)} ${date}`);
  }
});

test("school days: holidays first, then make-up days, then Monday to Friday", () => {
  const cal = { holidays: ["2026-05-13", "2026-05-09"], schoolDays: ["2026-05-09", "2026-05-16"] };
  const cases = [
    ["2026-05-11", cal, true], ["2026-05-13", cal, false], ["2026-05-09", cal, false], ["2026-05-16", cal, true],
    ["2026-05-17", cal, false], ["2026-05-11", undefined, true], ["2026-05-17", { holidays: "x", schoolDays: null }, false],
  ];
  for (const [name, m] of COPIES.isSchoolDay) {
    for (const [date, c, want] of cases) assert.equal(m.isSchoolDay(D(date), c), want, `${name}: ${date} ${JSON.stringify(c)}`);
  }
});

test("lessons: every kind but the five rest kinds", () => {
  const cases = [["class", true], ["service", true], [undefined, true], ["", true], ["自习", true],
    ["break", false], ["lunch", false], ["dinner", false], ["rest", false], ["activity", false]];
  for (const [name, m] of COPIES.isLesson) {
    for (const [kind, want] of cases) assert.equal(m.isLesson({ name: "x", kind }), want, `${name}: ${kind}`);
  }
});

test("next school day line of the after reminder", () => {
  const periods = [
    { name: "第1节", start: "08:00", end: "08:40", kind: "class" },
    { name: "第2节", start: "08:50", end: "09:30", kind: "class" },
  ];
  const grid = { 1: { 第2节: { s: "数学" } }, 2: {}, 6: { 第1节: { s: "عربي" } } };
  const fri = new Date(2026, 8, 25, 17, 0);
  const all = Array.from({ length: 14 }, (_, i) => widget.isoDate(new Date(2026, 8, 26 + i)));
  const cases = [
    [{}, "下一个上课日 · 周一 · 第2节 08:50 · 数学"],
    [{ schoolDays: ["2026-09-26"] }, "下一个上课日 · 周六 · 第1节 08:00 · \u2068عربي\u2069"],
    [{ holidays: ["2026-09-28"] }, "下一个上课日 · 周二 · 暂无课表"],
    [{ holidays: all }, ""],
  ];
  for (const [name, line] of COPIES.nextSchoolDayLine) {
    for (const [cal, want] of cases) assert.equal(line({ periods, grid }, cal, fri), want, `${name}: ${JSON.stringify(cal)}`);
  }
});

test("server texts with right-to-left letters or controls are isolated", () => {
  const FSI = "\u2068", PDI = "\u2069";
  const cases = [
    // [server text, as set into our text]
    ["第1节", "第1节"],
    ["Unit 3 · 1–2", "Unit 3 · 1–2"],
    ["", ""],
    ["第1节\u202E", FSI + "第1节\u202E" + PDI], // right-to-left override
    ["\u202Bx\u202C", FSI + "\u202Bx\u202C" + PDI], // embedding and its pop
    ["\u200Fa", FSI + "\u200Fa" + PDI], // right-to-left mark
    ["שלום", FSI + "שלום" + PDI], // Hebrew letters
    ["مرحبا 12", FSI + "مرحبا 12" + PDI], // Arabic letters and digits
    ["\u200Ea", FSI + "\u200Ea" + PDI], // left-to-right mark
    // presentation forms, at the ends of their blocks
    ["\uFB1D", FSI + "\uFB1D" + PDI], // Hebrew yod with hiriq
    ["\uFDFC", FSI + "\uFDFC" + PDI], // rial sign
    ["\uFE70", FSI + "\uFE70" + PDI], // Arabic fathatan, isolated
    ["\uFEFC", FSI + "\uFEFC" + PDI], // lam with alef, final
    // right-to-left letters beyond the BMP, one behind each lead surrogate
    ["\u{10900}", FSI + "\u{10900}" + PDI], // Phoenician (D802)
    ["\u{10D00}", FSI + "\u{10D00}" + PDI], // Hanifi Rohingya (D803)
    ["A\u{1E900}", FSI + "A\u{1E900}" + PDI], // Adlam (D83A)
    ["\u{1EE01} 1", FSI + "\u{1EE01} 1" + PDI], // Arabic mathematical beh (D83B)
    ["a\u2069b\u2066c", FSI + "abc" + PDI], // its own isolate controls cannot close ours
    ["x\u2069", FSI + "x" + PDI], // a lone isolate end
    [42, "42"],
  ];
  for (const [name, bidi] of COPIES.bidi) {
    assert.equal(typeof bidi, "function", name);
    for (const [input, want] of cases) assert.equal(bidi(input), want, `${name}: ${JSON.stringify(input)}`);
  }
});

test("bell tones: each set's tones per reminder kind", () => {
  const cases = [
    ["synth-a", "prepare", [[880, 0]]],
    ["synth-a", "start", [[660, 0], [880, 0.22]]],
    ["synth-a", "end", [[880, 0], [660, 0.22]]],
    ["synth-a", "after", [[880, 0], [660, 0.3], [520, 0.6]]],
    ["synth-b", "prepare", [[660, 0], [660, 0.22]]],
    ["synth-b", "start", [[660, 0], [880, 0.22]]],
    ["synth-b", "end", [[660, 0], [520, 0.22]]],
    ["synth-b", "after", [[880, 0], [660, 0.22], [440, 0.44]]],
    ["", "after", [[880, 0], [660, 0.3], [520, 0.6]]], // no set: the first
  ];
  for (const [name, copy] of COPIES.bellTone) {
    for (const [set, kind, want] of cases) assert.deepEqual(JSON.parse(JSON.stringify(copy.tones(set, kind))), want, `${name}: ${set} ${kind}`);
  }
});

// An audio context that writes down what is set up on it; its clock moves on
// at every reading, as a real one does while the page works.
function recordingAudio() {
  let clock = 10;
  const ctx = { destination: { name: "out" }, oscillators: [] };
  Object.defineProperty(ctx, "currentTime", { get: () => (clock += 0.004) });
  ctx.createGain = () => {
    const steps = [];
    const gain = { steps, to: null, connect: (n) => { gain.to = n; } };
    gain.gain = {
      setValueAtTime: (v, t) => steps.push(["set", v, t]),
      linearRampToValueAtTime: (v, t) => steps.push(["linear", v, t]),
      exponentialRampToValueAtTime: (v, t) => steps.push(["exponential", v, t]),
    };
    return gain;
  };
  ctx.createOscillator = () => {
    const osc = { type: "", frequency: { value: 0 }, to: null, connect: (n) => { osc.to = n; } };
    osc.start = (t) => { osc.started = t; };
    osc.stop = (t) => { osc.stopped = t; };
    ctx.oscillators.push(osc);
    return osc;
  };
  return ctx;
}

test("bell tones: each tone's envelope at the volume, the tones spaced from one clock reading", () => {
  const tones = [[880, 0], [660, 0.3], [520, 0.6]];
  const r = (v) => Math.round(v * 1e6) / 1e6;
  // [volume 0..1, peak gain]
  const cases = [[1, 0.16], [0.5, 0.08], [0.25, 0.04], [0, 0.001], [0.001, 0.001]];
  for (const [name, copy] of COPIES.bellTone) {
    for (const [volume, peak] of cases) {
      const ctx = recordingAudio();
      copy.ring(ctx, tones, volume);
      const base = ctx.oscillators[0].started;
      const rings = ctx.oscillators.map((o) => ({
        wave: o.type, hz: o.frequency.value, wired: o.to !== null && o.to.to === ctx.destination,
        start: r(o.started - base), stop: r(o.stopped - base),
        gain: o.to.steps.map(([how, v, t]) => [how, r(v), r(t - base)]),
      }));
      const want = tones.map(([hz, at]) => ({
        wave: "sine", hz, wired: true, start: at, stop: r(at + 0.55),
        gain: [["set", 0, at], ["linear", peak, r(at + 0.03)], ["exponential", 0.0008, r(at + 0.5)]],
      }));
      assert.deepEqual(rings, want, `${name}: volume ${volume}`);
    }
  }
});

test("reminder texts: the widget's fallback mask words are the module's defaults", () => {
  for (const kind of ["prepare", "start", "end", "after"]) {
    assert.equal(widget.MASK_DEFAULT[kind], QvlRemindText(kind, {}, {}).mask, kind);
  }
});

// A typed value that goes into a request header: fetch refuses anything
// outside Latin-1 and control characters (and then looks like a network
// failure), so every page checks first, with the one check the desktop
// adapter module shares; what fetch accepts passes unchanged.
test("header values: the shared check passes what fetch sends and refuses what it would not", () => {
  const safe = apibase.QvlPage.headerSafe;
  const cases = [
    ["", true], ["admin-pass", true], ["246810", true], ["P@ss w0rd!~", true], ["café", true], ["\u00ff", true],
    ["校长口令", false], ["ｐａｓｓ", false], ["pass\u2028", false], ["a\nb", false], ["a\rb", false], ["\u0000", false],
    ["tab\there", false], ["del\u007f", false], ["emoji😀", false],
  ];
  for (const [v, ok] of cases) assert.equal(safe(v), ok, JSON.stringify(v));
});

test("header values: what the check accepts, the engine's fetch accepts as a header", () => {
  const safe = apibase.QvlPage.headerSafe;
  for (const v of ["admin-pass", "café", "\u00ff", "校长口令", "a\nb", "x\u00a0y"]) {
    let sent = true;
    try { new Headers({ "X-Test": v }); } catch (e) { sent = false; }
    if (safe(v)) assert.ok(sent, JSON.stringify(v));
  }
});
