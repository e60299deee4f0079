// Shared set-up of the board page tests: a Monday with a short timetable, a
// page clock under the test's control and spies on sound output.
import { expect, bindingFor, pauseClockAt } from "./harness/fixtures.mjs";

export const DAY = "2026-09-21"; // a Monday
export const at = (h, m, s = 0, ms = 0) => new Date(2026, 8, 21, h, m, s, ms).getTime();

export const PERIODS = [
  { name: "第1节", start: "08:00", end: "08:40", kind: "class" },
  { name: "课间", start: "08:40", end: "08:50", kind: "break" },
  { name: "第2节", start: "08:50", end: "09:30", kind: "class" },
  { name: "第3节", start: "09:40", end: "10:20", kind: "class" },
];
export const GRID = {
  1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "李老师" }, 第3节: { s: "英语", t: "" } },
  3: { 第1节: { s: "物理", t: "刘老师" } },
};

export function seedClass(server, { remind = {}, board = {}, schedule = {}, ...rest } = {}) {
  server.seed({
    classes: {
      "e27-3": {
        schedule: { periods: PERIODS, grid: GRID, ...schedule, board: { classShow: "none", ...board } },
        remind: { before: 2, sound: false, voice: false, ...remind },
        ...rest,
      },
    },
  });
  // Seeding merges objects into the class template; the grid must replace it.
  server.state.classes["e27-3"].schedule.grid = structuredClone(schedule.grid || GRID);
}

// Page clock paused at `time`; the server's clock and "today" follow it.
// Day replies lose `serverNow` unless `keepServerNow`, so that moving the page
// clock does not read as a clock difference to the server.
export async function openBoard(page, server, open, { time, path = "app/index.html", keepServerNow = false, storage = {}, spy = true, run = true, ...opts } = {}) {
  server.setClock({ now: time });
  await pauseClockAt(page, time);
  if (!keepServerNow) {
    await page.route((u) => u.pathname === "/api/day", async (route) => {
      let r;
      try { r = await route.fetch(); } catch { return route.abort("connectionreset"); }
      const j = await r.json().catch(() => null);
      if (j && typeof j === "object") delete j.serverNow;
      await route.fulfill({ response: r, json: j });
    });
  }
  await page.addInitScript(countReplies);
  if (spy) await page.addInitScript(soundSpies);
  const shell = await open(path, { storage: { hwBindV2: bindingFor(server, "e27-3"), ...storage }, ...opts });
  if (run) await page.clock.runFor(50);
  return shell;
}

// Counts the day and timetable replies the page has asked for and not read
// yet; the page applies each in the turn that reads it.
function countReplies() {
  window.__unread = 0;
  const fetch0 = window.fetch, text0 = Response.prototype.text;
  window.fetch = function (input) {
    const p = fetch0.apply(this, arguments);
    if (!/\/api\/(day|schedule)\?/.test(String(input && input.url || input))) return p;
    window.__unread++;
    return p.then((r) => { r.__counted = true; return r; }, (e) => { window.__unread--; throw e; });
  };
  Response.prototype.text = function () {
    const p = text0.call(this);
    if (!this.__counted) return p;
    this.__counted = false;
    return p.finally(() => { window.__unread--; });
  };
}

// Waits until the page has applied every day and timetable reply it asked
// for: a refresh the clock has fired has landed.
export const repliesRead = (page) => expect.poll(() => page.evaluate(() => window.__unread), "day and timetable replies read").toBe(0);

// Records bells (media play with source and rate), synthesised tones and device speech.
function soundSpies() {
  window.__played = [];
  window.__spoken = [];
  window.__tones = 0;
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__played.push({ src: this.currentSrc || this.src, rate: this.playbackRate, volume: this.volume });
    return play.call(this).catch(() => Promise.reject(new Error("refused")));
  };
  if (window.AudioContext) {
    const osc = AudioContext.prototype.createOscillator;
    AudioContext.prototype.createOscillator = function () { window.__tones++; return osc.call(this); };
  }
  if (window.speechSynthesis) {
    speechSynthesis.speak = (u) => { window.__spoken.push({ text: u.text, lang: u.lang, volume: u.volume }); };
  }
}

export const played = (page) => page.evaluate(() => window.__played);

// Runs the page clock `ticks` seconds on with a per-second bar showing and
// holds it to the device-pixel rule. `sample()` answers the bar now:
// `shown` (the style text the page sets), `px` (its fill in device pixels),
// `track` and `ratio`; `due(sample)` the fill in device pixels that the clock
// asks for; `each(sample, i)` checks more of each tick. The fill stands on
// whole device pixels, at most one tick's gain from its due, and takes a new
// length exactly on the ticks whose whole device pixels change.
export async function checkDevicePixelTicks(page, { sample, ticks, seconds, due, each = () => {} }) {
  const seen = [await sample()];
  for (let i = 0; i < ticks; i++) {
    await page.clock.runFor(1000);
    seen.push(await sample());
  }
  const perTick = seen[0].track * seen[0].ratio / seconds;
  let changes = 0;
  seen.forEach((t, i) => {
    each(t, i);
    expect(Math.abs(t.px - Math.round(t.px)), `tick ${i}: ${t.shown}`).toBeLessThan(0.02);
    expect(Math.abs(t.px - due(t)), `tick ${i}`).toBeLessThanOrEqual(0.5 + perTick + 0.02);
    if (i === 0) return;
    const moved = t.shown !== seen[i - 1].shown;
    expect(moved, `tick ${i}: ${seen[i - 1].shown} -> ${t.shown}`).toBe(Math.round(t.px) !== Math.round(seen[i - 1].px));
    if (moved) changes++;
  });
  // A bar that gains a pixel or more a tick moves every tick; a slower one
  // about as often as it gains one.
  if (perTick >= 1) expect(changes).toBe(seen.length - 1);
  else expect(Math.abs(changes - (seen.length - 1) * perTick)).toBeLessThanOrEqual(2);
}
