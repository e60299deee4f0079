// The probe scripts the client hands to its windows (src/diagnostics/probes/):
// what they report through probe_report, and the fetch script's title.
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./harness/fixtures.mjs";
import { REPO } from "../fake-server/server.mjs";

const script = (name) => fs.readFileSync(path.join(REPO, "src/diagnostics/probes", name), "utf8");
const SETTINGS = script("settings-probe.js");
const WIDGET = script("widget-probe.js");
const PAGE = script("page-probe.js");
const FETCH = script("fetch-script.js");

// Runs a probe in the page and answers its report (the prefix and a JSON
// object), parsed after the prefix. Pages report other things too.
async function report(page, shell, source, prefix) {
  await page.evaluate(source);
  const call = await shell.waitForCall("probe_report", { where: (c) => c.args.data.startsWith(prefix + "{") });
  return { raw: call.args.data.slice(prefix.length), value: JSON.parse(call.args.data.slice(prefix.length)) };
}

test("settings probe: opens the closed component editor and counts what it rendered", async ({ page, openClient }) => {
  const shell = await openClient("app/t-settings-probe.html");
  const { raw } = await report(page, shell, SETTINGS, "设置页现场：");
  expect(raw).toBe('{"toggles":3,"checked":2,"selects":1,"nums":1,"dates":1,"stray":false,"editorOpen":true,"dock":"4","anim":"2"}');

  // Already open: not clicked again (which would close it).
  shell.clear();
  const again = await report(page, shell, SETTINGS, "设置页现场：");
  expect(again.value.editorOpen).toBe(true);
  await expect(page.locator("#compBox")).toBeVisible();
});

test("settings probe on a page without the editor yet reports nothing", async ({ page, openClient }) => {
  const shell = await openClient("app/t-blank.html");
  await expect(page.evaluate(SETTINGS)).rejects.toThrow(/hidden/);
  expect(shell.calls("probe_report")).toEqual([]);
});

test("widget probe: members in their order, from the widget's names", async ({ page, openClient }) => {
  const shell = await openClient("app/t-widget-probe.html", { label: "widget", globals: { __WIDGET_WINW__: 1920 } });
  const { raw, value } = await report(page, shell, WIDGET, "悬浮窗现场：");
  expect(Object.keys(value)).toEqual([
    "rows", "comps", "segs", "sepSegs", "clock", "build", "fontOk", "fontStatus", "remindTextOk", "dockW", "fontFam",
    "emptyPills", "sepBg", "segRadius", "segBlur", "clockGap", "clockText", "selftest", "chips", "wx", "hint", "h", "w",
    "maskAttr", "ovAttr", "maskCss", "ovCss",
  ]);
  expect(value).toMatchObject({
    rows: 1, comps: 3, segs: 6, sepSegs: 1, clock: "08:22:17", build: "2026-09-29 20:22",
    // No face of that family in the page's font set: the engine says it is there.
    fontOk: "loaded",
    remindTextOk: "即将上课|距上课还剩 2 分|下节课是：语文 10:40-11:20|准备上课，请回到座位并保持安静，做好上课准备。下节课是：语文。",
    dockW: "1920", fontFam: '"QVL Island", sans-serif', emptyPills: 1, sepBg: "rgb(1, 2, 3)", segRadius: "12px",
    segBlur: "blur(8px)", clockGap: "4px", clockText: "08:22", selftest: { ok: true, left: 1500 }, chips: 2, wx: true,
    hint: false, w: 1280, maskAttr: false, ovAttr: true, maskCss: "flex", ovCss: "block",
  });
  // Compact, members in that order.
  expect(raw).toBe(JSON.stringify(value));
});

test("widget probe: no width hint reads empty; a widget without a clock reports nothing", async ({ page, openClient }) => {
  const shell = await openClient("app/t-widget-probe.html", { label: "widget" });
  const { value } = await report(page, shell, WIDGET, "悬浮窗现场：");
  expect(value.dockW).toBe("");

  shell.clear();
  await page.evaluate(() => document.querySelector(".c-clock").remove());
  await expect(page.evaluate(WIDGET)).rejects.toThrow();
  expect(shell.calls("probe_report")).toEqual([]);
});

test("page probe on the board and on a page without its elements", async ({ page, openClient, localOrigin }) => {
  const shell = await openClient("app/index.html", { globals: { __TTS_VOICE__: "zh-CN-YunxiNeural" } });
  await page.evaluate(() => { window.__EFFECTIVE_TTS__ = "zh-CN-YunxiNeural"; });
  const board = await report(page, shell, PAGE, "");
  expect(Object.keys(board.value)).toEqual([
    "href", "bodyClass", "topbar", "main", "island", "cards", "nav", "sections", "bodyBg", "viewport", "chips", "tts",
    "ttsEffective",
  ]);
  expect(board.value).toMatchObject({
    href: `${localOrigin.url}/app/index.html`, viewport: "1280x800", tts: "zh-CN-YunxiNeural/(跟随班级)",
    ttsEffective: "zh-CN-YunxiNeural",
  });
  expect(board.value.topbar).not.toBe("缺少元素");
  expect(board.value.island).not.toBe("缺少元素");

  shell.clear();
  await openClient("app/t-blank.html");
  await page.evaluate(() => { document.body.className = "x y"; window.__TTS_VOICE__ = ""; });
  const blank = await report(page, shell, PAGE, "");
  expect(blank.value).toMatchObject({
    bodyClass: "x y", topbar: "缺少元素", main: "缺少元素", island: "缺少元素", cards: 0, nav: 0, sections: 0,
    tts: "(跟随班级)/(跟随班级)", ttsEffective: "(还没播报过)",
  });
  // A hidden element reads its display and "/hidden".
  shell.clear();
  await page.evaluate(() => { document.body.insertAdjacentHTML("beforeend", '<div class="topbar" hidden></div>'); });
  expect((await report(page, shell, PAGE, "")).value.topbar).toBe("none/hidden");
});

test("fetch script: the answer in the page's title", async ({ page, openClient }) => {
  // 07:30 in UTC+8 is the previous day in UTC.
  await page.clock.setFixedTime(new Date("2026-03-10T07:30:00+08:00"));
  await openClient("app/t-blank.html", { label: "widget" });
  const asked = [];
  const answers = [
    [{ ok: true, period: { merged: { 语文: [], 数学: [] } } }, "API=ok(作业2科)"],
    [{ ok: true, period: { merged: [1, 2, 3] } }, "API=ok(作业3科)"],
    [{ ok: true }, "API=ok(作业-)"],
    [{ ok: false, error: "班级不存在" }, "API=fail"],
  ];
  for (const [body, title] of answers) {
    await page.route("**/api/day?*", (route) => {
      asked.push(new URL(route.request().url()));
      return route.fulfill({ json: body });
    });
    await page.evaluate(FETCH);
    await expect(page).toHaveTitle(title);
    await page.unroute("**/api/day?*");
  }
  expect(asked[0].pathname).toBe("/api/day");
  expect(Object.fromEntries(asked[0].searchParams)).toEqual({ class: "demo-0", code: "000000", date: "2026-03-09" });

  // The page's own origin answers the boot page for an unknown address: not JSON.
  await page.evaluate(FETCH);
  await expect(page).toHaveTitle(/^API=ERR \S/);
});
