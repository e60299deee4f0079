// The board against awkward timing, window sizes and hostile server data: the
// week table's scroll after a re-render, the header at every width, change
// dates, changes answered before the day, direction controls in server texts,
// stalled and malformed replies.
import { test, expect } from "./harness/fixtures.mjs";
import { DAY, at, seedClass, openBoard } from "./board-helpers.mjs";

test("the week table scrolls to the current row even when a day reply renders it again", async ({ page, server, openClient }) => {
  // Twelve lessons of 40 minutes from 08:00; at 15:10 the ninth runs, far down the table.
  const periods = [], monday = {};
  for (let i = 0; i < 12; i++) {
    const m = 480 + i * 40, hm = (x) => `${String(Math.floor(x / 60)).padStart(2, "0")}:${String(x % 60).padStart(2, "0")}`;
    periods.push({ name: `第${i + 1}节`, start: hm(m), end: hm(m + 40), kind: "class" });
    monday[`第${i + 1}节`] = { s: "语文", t: "" };
  }
  seedClass(server, { schedule: { periods, grid: { 1: monday } } });
  // The timetable answers first, the day afterwards, inside the 60 ms.
  server.failNext({ path: "/api/day", mode: "delay", delayMs: 400 });
  await openBoard(page, server, openClient, { time: at(15, 10), path: "app/index.html?view=kb", run: false });
  await expect(page.locator("tr.kbnow-row .kbpn")).toHaveText("第11节");
  await expect(page.locator("#upd")).toHaveText(/^更新于/);
  await page.clock.runFor(200);
  const pos = await page.locator("#kbstage").evaluate((st) => {
    const row = st.querySelector("tr.kbnow-row");
    return { top: st.scrollTop, rowTop: row.offsetTop, h: st.clientHeight };
  });
  // Scrolled down (as far as the row a third down, or the end) with the row in view.
  expect(pos.top).toBeGreaterThan(0);
  expect(pos.rowTop).toBeGreaterThanOrEqual(pos.top);
  expect(pos.rowTop).toBeLessThan(pos.top + pos.h);
});

test("the header keeps the motto clear of everything above 720 px and hides it below", async ({ page, server, openClient }) => {
  seedClass(server);
  await openBoard(page, server, openClient, { time: at(8, 10) });
  await expect(page.locator("#wxbtn")).toBeVisible();
  await expect(page.locator("#winctl")).toBeVisible();
  for (const width of [721, 800, 861, 1000, 1240, 1300, 1459, 1460, 1600, 1920, 720, 430]) {
    await page.setViewportSize({ width, height: 800 });
    const boxes = await page.evaluate(() => {
      const parts = { logo: ".brandlogo", text: ".brandtext", motto: ".brandmotto", seg: "#seg", tools: ".clockbox", win: "#winctl" };
      const out = {};
      for (const [k, sel] of Object.entries(parts)) {
        const r = document.querySelector(sel).getBoundingClientRect();
        out[k] = { l: r.left, r: r.right, t: r.top, b: r.bottom, w: r.width };
      }
      return out;
    });
    const where = `${width} px: ${JSON.stringify(boxes)}`;
    if (width <= 720) {
      expect(boxes.motto.w, where).toBe(0);
      delete boxes.motto;
    } else {
      expect(boxes.motto.w, where).toBeGreaterThan(100);
    }
    const names = Object.keys(boxes);
    for (const a of names) {
      expect(boxes[a].l, where).toBeGreaterThanOrEqual(0);
      expect(boxes[a].r, where).toBeLessThanOrEqual(width);
      for (const b of names) {
        if (a >= b) continue;
        const A = boxes[a], B = boxes[b];
        const overlap = A.l < B.r - 0.5 && B.l < A.r - 0.5 && A.t < B.b - 0.5 && B.t < A.b - 0.5;
        expect(overlap, `${a} overlaps ${b} at ${where}`).toBe(false);
      }
    }
  }
});

test("a change whose date is not a date leads nowhere and asks for nothing", async ({ page, server, openClient }) => {
  seedClass(server, { remind: { newHwMode: "full" } });
  const bad = "2026-09-22&open=sched&class=other";
  server.seed({ classes: { "e27-3": { changes: [
    { id: 1, at: new Date(at(8, 5)).toISOString(), date: bad, subject: "数学", action: "set", items: [{ x: "坏日期" }] },
    { id: 2, at: new Date(at(8, 6)).toISOString(), date: "2026-09-22", subject: "语文", action: "set", items: [{ x: "明天的" }] },
  ] } } });
  await openBoard(page, server, openClient, { time: at(8, 10) });
  await page.clock.runFor(1300);
  const blocks = page.locator(".nwblock");
  await expect(blocks).toHaveCount(2);
  await expect(blocks.filter({ hasText: "坏日期" }).locator("button")).toHaveCount(0);
  await expect(blocks.filter({ hasText: "坏日期" }).locator(".nwtag")).toHaveText("");
  expect(server.requests({ path: "/api/day" }).map((r) => r.query.date)).not.toContain(bad);
  await blocks.filter({ hasText: "明天的" }).locator("button").click();
  await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
  await expect(page.locator("#assignlink")).toHaveAttribute("href", "admin.html?d=2026-09-22");
});

test("changes that arrive before the day's reply wait for its remind settings, then get the panel", async ({ page, server, openClient }) => {
  seedClass(server, { remind: { newHwMode: "full" } });
  server.setClock({ now: at(8, 5) });
  server.addHomework("e27-3", DAY, "数学", [{ x: "练习册 P20" }]);
  // The change check at 1.2 s is answered while the day's reply (with the
  // settings that ask for the panel) is still on its way.
  server.failNext({ path: "/api/day", mode: "delay", delayMs: 1500 });
  await openBoard(page, server, openClient, { time: at(8, 10) });
  await page.clock.runFor(1300);
  await expect(page.locator(".nwpanel .nwsubj")).toHaveText(["数学"]);
  await expect.poll(() => server.requests({ path: "/api/changes/ack", method: "POST" }).map((r) => r.body)).toEqual([{ class: "e27-3", id: 1 }]);
  expect(server.requests({ path: "/api/changes" })).toHaveLength(1);
});

// True when the characters of `own` inside the element's text run left to right on screen.
const readsLeftToRight = (page, selector, own) => page.locator(selector).first().evaluate((e, own) => {
  const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const i = n.data.indexOf(own);
    if (i < 0) continue;
    const xs = [...own].map((_, k) => {
      const r = document.createRange();
      r.setStart(n, i + k);
      r.setEnd(n, i + k + 1);
      return r.getBoundingClientRect().left;
    });
    return xs.every((x, k) => k === 0 || x > xs[k - 1]);
  }
  throw new Error(`no "${own}" in ${e.textContent}`);
}, own);

test("direction controls in server texts do not reorder the board's own text", async ({ page, server, openClient }) => {
  seedClass(server, { schedule: { periods: [{ name: "第1节\u202E", start: "08:00", end: "08:40", kind: "class" }], grid: { 1: { "第1节\u202E": { s: "语文", t: "" } } } } });
  server.seed({ weather: { now: { text: "多云\u202E" } } });
  server.addHomework("e27-3", DAY, "数学", [{ x: "练习", r: "\u202E明早收" }]);
  await openBoard(page, server, openClient, { time: at(8, 10) });
  await page.clock.runFor(1000);
  await expect(page.locator(".isl-now .isl-cap").first()).toContainText("08:00–08:40");
  expect(await readsLeftToRight(page, ".isl-now .isl-cap", "08:00–08:40")).toBe(true);
  await page.locator("#wxbtn").click();
  expect(await readsLeftToRight(page, ".wxdesc", " · 体感 24°")).toBe(true);
  expect(await readsLeftToRight(page, ".rmk", "备注：")).toBe(true);
});

test.describe("stalled and malformed day replies", () => {
  test("a reply that never comes fails after 15 s like a network failure", async ({ page, server, openClient }) => {
    seedClass(server);
    server.failNext({ path: "/api/day", mode: "delay", delayMs: 60_000 });
    await openBoard(page, server, openClient, { time: at(8, 10) });
    await expect(page.locator("#subgrid")).toHaveClass(/loading/);
    await page.clock.runFor(15_000);
    await expect(page.locator("#subgrid")).not.toHaveClass(/loading/);
    await expect(page.locator("#et1")).toHaveText("暂时无法加载这一天的作业");
    await expect(page.locator("#upd")).toHaveText("加载失败：网络不可用");
  });

  test("a JSON array from /api/day is a failed reply: offline copy, else the usual message", async ({ page, server, openClient }) => {
    seedClass(server);
    server.addHomework("e27-3", DAY, "数学", [{ x: "今天的" }]);
    server.failNext({ path: "/api/day", mode: "reply", body: [1, 2] });
    await openBoard(page, server, openClient, { time: at(8, 10) });
    await expect(page.locator("#et1")).toHaveText("暂时无法加载这一天的作业");
    await expect(page.locator("#empty")).toBeVisible();
    await page.locator("#bnext").click();
    await page.locator("#btoday").click();
    await expect(page.locator("#subgrid .subjname")).toHaveText(["数学"]);
    // The good reply is the offline copy now: the next array shows it with the chip.
    server.failNext({ path: "/api/day", mode: "reply", body: [], times: -1 });
    await page.clock.runFor(30_000);
    await expect(page.locator("#offchip")).toBeVisible();
    await expect(page.locator("#subgrid .subjname")).toHaveText(["数学"]);
  });
});
