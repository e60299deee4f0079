// The classroom board against the fake server: day cards, dates, caches and
// the clock; info band and timetable views; change feed and weather.
import { test, expect } from "./harness/fixtures.mjs";
import { DAY, at, seedClass, openBoard, checkDevicePixelTicks, repliesRead } from "./board-helpers.mjs";

const cardNames = (page) => page.locator("#subgrid .subjname").allTextContents();

test.describe("day cards", () => {
  for (const mode of ["client", "browser"]) {
    test(`${mode} mode: cards in order with captions, dates switch`, async ({ page, server, openClient, openBrowser }) => {
      seedClass(server);
      server.setClock({ now: at(7, 30) });
      server.addHomework("e27-3", DAY, "数学", [{ k: "练习册", t: "第三章", x: "P12–P15", r: "明早收" }, { x: "预习 3.2" }]);
      server.addHomework("e27-3", DAY, "语文", [{ x: "背诵《出师表》" }]);
      server.addHomework("e27-3", DAY, "英语", [{ x: "听写 Unit 3" }]);
      server.addHomework("e27-3", DAY, "音乐", [{ x: "不在任何顺序里" }]);
      server.seed({ classes: { "e27-3": { days: { [DAY]: { order: ["英语"] } } } } });
      await openBoard(page, server, mode === "client" ? openClient : openBrowser,
        { time: at(8, 10), path: mode === "client" ? "app/index.html" : "index.html" });

      await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");
      await expect.poll(() => cardNames(page)).toEqual(["英语", "语文", "数学"]);
      const math = page.locator(".card.subj", { hasText: "数学" });
      await expect(math.locator(".subjcnt")).toHaveText("共 2 项");
      await expect(math.locator(".gcap")).toHaveText("布置于 07:30");
      await expect(math.locator(".kchip")).toHaveText("练习册");
      await expect(math.locator(".rmk")).toHaveText("备注：明早收");
      await expect(page.locator("#clazz")).toHaveText("高二（3）班");
      await expect(page.locator("#school")).toHaveText("示例中学");
      await expect(page.locator("#btoday")).toHaveClass(/on/);
      await expect(page.locator("#winctl")).toBeVisible({ visible: mode === "client" });

      await page.locator("#bnext").click();
      await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
      await expect(page.locator("#et1")).toHaveText("这一天还没有作业记录");
      await expect(page.locator("#assignlink")).toHaveAttribute("href", "admin.html?d=2026-09-22");
      await page.locator("#btoday").click();
      await expect.poll(() => cardNames(page)).toEqual(["英语", "语文", "数学"]);
    });
  }

  test("a multi-day period shows merged cards with signer captions", async ({ page, server, openClient }) => {
    seedClass(server);
    server.setClock({ now: new Date(2026, 8, 26, 9, 30).getTime() });
    server.addHomework("e27-3", "2026-09-26", "数学", [{ x: "周末卷一" }], { actor: "李华", actorRole: "数学课代表" });
    server.setClock({ now: new Date(2026, 8, 27, 10, 5).getTime() });
    server.addHomework("e27-3", "2026-09-27", "语文", [{ x: "作文" }], { actor: "王老师" });
    await openBoard(page, server, openClient, { time: new Date(2026, 8, 26, 11, 0).getTime() });
    await expect(page.locator("#dtitle")).toHaveText("9月26日 星期六 · 周末");
    await expect.poll(() => cardNames(page)).toEqual(["语文", "数学"]);
    await expect(page.locator(".card.subj", { hasText: "数学" }).locator(".gcap")).toHaveText("数学课代表 李华 · 09:30 布置");
    await expect(page.locator(".card.subj", { hasText: "语文" }).locator(".gcap")).toHaveText("9月27日 周日 · 王老师 · 10:05 布置");
  });

  test("a late reply for a date no longer shown is dropped", async ({ page, server, openClient }) => {
    seedClass(server);
    server.addHomework("e27-3", DAY, "数学", [{ x: "今天的" }]);
    server.addHomework("e27-3", "2026-09-20", "语文", [{ x: "昨天的" }]);
    await openBoard(page, server, openClient, { time: at(8, 10) });
    await expect.poll(() => cardNames(page)).toEqual(["数学"]);
    server.failNext({ path: "/api/day", mode: "delay", delayMs: 700 });
    const late = page.waitForEvent("requestfinished", (r) => r.url().includes("date=2026-09-20"));
    await page.locator("#bprev").click();
    await page.locator("#btoday").click(); // back to a fresh memory entry at once
    await late;
    expect(server.requests({ path: "/api/day" }).filter((r) => r.query.date === "2026-09-20")).toHaveLength(1);
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");
    expect(await cardNames(page)).toEqual(["数学"]);
  });

  test("offline: cached day with the chip; another date says it has nothing", async ({ page, server, openClient }) => {
    seedClass(server);
    server.addHomework("e27-3", DAY, "数学", [{ x: "今天的" }]);
    await openBoard(page, server, openClient, { time: at(8, 10) });
    await expect.poll(() => cardNames(page)).toEqual(["数学"]);
    server.failNext({ path: "/api/*", mode: "drop", times: -1 });
    await page.clock.runFor(30_000); // the quiet refresh fails
    await expect(page.locator("#offchip")).toHaveText("离线数据 · 9月21日 08:10");
    expect(await cardNames(page)).toEqual(["数学"]);
    await page.locator("#bnext").click();
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
    await expect(page.locator("#subgrid .card")).toHaveCount(0);
    await expect(page.locator("#et1")).toHaveText("暂时无法加载这一天的作业");
    await expect(page.locator("#subgrid")).not.toHaveClass(/loading/);
    server.clearFailures();
    await page.locator("#btoday").click();
    await expect.poll(() => cardNames(page)).toEqual(["数学"]);
    await expect(page.locator("#offchip")).toBeHidden();
  });

  test("the server's clock 90 s ahead moves the header clock and the refresh time, and warns", async ({ page, server, openClient }) => {
    seedClass(server);
    const warnings = [];
    page.on("console", (m) => { if (m.type() === "warning") warnings.push(m.text()); });
    await openBoard(page, server, openClient, { time: at(8, 10), keepServerNow: true });
    server.setClock({ now: at(8, 11, 30) });
    await page.locator("#btoday").click(); // memory entry: no request, no correction
    await page.locator("#bnext").click();
    await page.locator("#bprev").click();
    // The correction is in place once the reply that carries it has warned
    // (counting requests raced: preflights count too).
    await expect.poll(() => warnings.join("\n")).toMatch(/本机时间与服务器相差/);
    // The footer's refresh time reads the same clock as the header.
    await expect(page.locator("#upd")).toHaveText(/^更新于 08:11:3\d$/);
    await page.clock.runFor(30_000);
    await expect(page.locator("#clock")).toHaveText(/^08:12:0[01]$/);
    expect(warnings.join("\n")).toMatch(/\[hw\] 本机时间与服务器相差 9\d 秒，已按服务器时间提醒/);
  });
});

test.describe("info band and timetable views", () => {
  test("current lesson, time left, and the last minute", async ({ page, server, openClient }) => {
    seedClass(server, { board: { countdown: { name: "期中考试", date: "2026-09-30" } } });
    await openBoard(page, server, openClient, { time: at(8, 10) });
    await page.clock.runFor(1000);
    await expect(page.locator("#island .isl-now .isl-cap").first()).toHaveText("当前课程 · 第1节 08:00–08:40");
    await expect(page.locator(".isl-subj")).toHaveText("语文");
    await expect(page.locator(".isl-tea")).toHaveText("王老师");
    await expect(page.locator(".isl-rest")).toHaveText("距离下课还有 30 分钟");
    await expect(page.locator(".isl-next .isl-cap").first()).toHaveText("下一节 08:40");
    await expect(page.locator(".isl-cd")).toHaveText("9天期中考试");
    await page.clock.runFor(at(8, 39, 15) - at(8, 10, 1));
    await expect(page.locator(".isl-rest")).toHaveText("距离下课还有 00:45");
    const fill = await fillSample(page);
    expect(fill.px / (fill.track * fill.ratio)).toBeCloseTo(2355 / 2400, 2);
  });

  test("focus mode holds the timetable view during a lesson, then gives it back", async ({ page, server, openClient }) => {
    seedClass(server, { board: { classShow: "focus" } });
    await openBoard(page, server, openClient, { time: at(8, 39, 50) });
    await page.clock.runFor(1000);
    await expect(page.locator("#view-kb")).toBeVisible();
    await expect(page.locator("#island")).toBeHidden();
    await expect(page.locator(".kbnow-row .kbpn")).toHaveText("第1节");
    await expect(page.locator("td.kbnow")).toHaveText("语文王老师");
    await page.clock.runFor(12_000); // into the break
    await expect(page.locator("#view-hw")).toBeVisible();
    await expect(page.locator("#island")).toBeVisible();
  });

  test("week table columns, after-school bar and the uploaded picture", async ({ page, server, openClient }) => {
    seedClass(server);
    await openBoard(page, server, openClient, { time: at(17, 0), path: "app/index.html?view=kb" });
    await expect(page.locator(".kbtable thead th")).toHaveText(["节次", "周一", "周三"]);
    await expect(page.locator("thead th.kbtoday")).toHaveText("周一");
    await expect(page.locator("#kbnextbar")).toHaveText("已放学 · 高亮的一列是下一上课日（周二）的课表");
    await expect(page.locator("tr.kbrest .kbpn")).toHaveText("课间");
    await expect(page.locator("#kbopenbar")).toBeVisible();
  });

  test("no grid: the class picture from the server, and the notice when it is gone", async ({ page, server, openClient }) => {
    seedClass(server, { schedule: { grid: {} }, timetable: "/uploads/e27-3/t.jpg", ttT: 42 });
    await openBoard(page, server, openClient, { time: at(17, 0), path: "app/index.html?view=kb" });
    const img = page.locator("#kbstage img");
    await expect(page.locator("#kbstage .kbe1")).toHaveText("课程表图片读不到了");
    expect(server.requests({ path: "/uploads/e27-3/t.jpg" })[0].query).toEqual({ v: "42" });
    await expect(img).toHaveCount(0);
    await expect(page.locator("#kbstage button")).toHaveText("重新上传课程表图片");
  });
});

// The band's fill now: its width in device pixels and the page clock.
function fillSample(page) {
  return page.evaluate(() => {
    const e = document.querySelector(".isl-fill"), track = parseFloat(getComputedStyle(e.parentNode).width);
    const cs = getComputedStyle(e);
    return { shown: e.style.width, px: parseFloat(e.style.width) / 100 * track * devicePixelRatio, track,
      ratio: devicePixelRatio, now: Date.now(),
      transition: [cs.transitionProperty, cs.transitionDuration, cs.transitionTimingFunction].join(" ") };
  });
}

// A one-second transition moves the fill; it is given a new width only when
// that width in device pixels changes. Over a 40-minute lesson the bar gains
// a device pixel every few seconds, over a 3-minute one several each tick.
for (const scale of [1, 2]) {
  test.describe(`the band's progress fill at ${scale} device pixels per CSS pixel`, () => {
    test.use({ deviceScaleFactor: scale });
    const cases = [
      ["a 40-minute lesson", { start: "08:00", end: "08:40" }, at(8, 0), at(8, 10)],
      ["a 3-minute period", { start: "08:00", end: "08:03" }, at(8, 0), at(8, 1)],
    ];
    for (const [name, times, startMs, from] of cases) {
      test(`${name}: a new width only on ticks whose device-pixel width changes`, async ({ page, server, openClient }) => {
        seedClass(server, { schedule: { periods: [{ name: "第1节", kind: "class", ...times }] } });
        await openBoard(page, server, openClient, { time: from });
        await expect(page.locator(".isl-fill")).toBeVisible();
        await page.clock.runFor(1000);
        const span = (parseInt(times.end.slice(3), 10) - parseInt(times.start.slice(3), 10)) * 60;
        await checkDevicePixelTicks(page, {
          sample: () => fillSample(page), ticks: 90, seconds: span,
          due: (t) => (t.now - startMs) / (span * 1000) * t.track * t.ratio,
          each: (t) => {
            expect(t.transition, "the same transition").toBe("width 1s linear");
            expect(t.ratio).toBe(scale);
          },
        });
      });
    }
  });
}

// What a board left showing all day animates: the day's refresh every 30 s
// and the timetable's every 5 minutes must not play the band's entrance
// again, nor set a width on its fill that the clock did not move.
test("a long lesson left showing: only the fill's own moves animate", async ({ page, server, openClient }) => {
  seedClass(server, { schedule: { periods: [{ name: "第1节", kind: "class", start: "08:00", end: "09:40" }] } });
  await page.addInitScript(() => {
    window.__anims = [];
    window.__fillMoves = [];
    window.__entered = false;
    const note = (what) => (e) => window.__anims.push(`${e.target.className} ${what(e)} ${Date.now()}`);
    document.addEventListener("animationstart", note((e) => e.animationName), true);
    document.addEventListener("transitionrun", note((e) => e.propertyName), true);
    document.addEventListener("animationend", (e) => { if (e.animationName === "isl-rise") window.__entered = true; }, true);
    // Where each move of the fill starts and ends, in CSS pixels.
    document.addEventListener("transitionrun", (e) => {
      if (!e.target.classList.contains("isl-fill")) return;
      const t = e.target.getAnimations().find((a) => a.transitionProperty === "width");
      const track = parseFloat(getComputedStyle(e.target.parentNode).width);
      const px = (v) => (/%$/.test(v) ? parseFloat(v) / 100 * track : parseFloat(v));
      if (t) window.__fillMoves.push(t.effect.getKeyframes().map((k) => px(k.width)));
    }, true);
    // Every width the fill is given, in order, frames or not: the style each
    // change replaced.
    window.__fillStyles = [];
    new MutationObserver((list) => {
      for (const m of list) if (m.target.classList.contains("isl-fill")) window.__fillStyles.push(m.oldValue || "");
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ["style"], attributeOldValue: true });
  });
  await openBoard(page, server, openClient, { time: at(8, 30) });
  await expect(page.locator(".isl-fill")).toBeVisible();
  await page.clock.runFor(2000);
  await expect.poll(() => page.evaluate(() => window.__entered), "the band's entrance is over").toBe(true);
  // The new fill came with its width: it did not sweep in from nothing.
  for (const [from, to] of await page.evaluate(() => window.__fillMoves)) expect(Math.abs(to - from), `${from} -> ${to}`).toBeLessThan(2);
  const band = await page.locator(".isl").elementHandle();
  await page.evaluate(() => { window.__anims = []; window.__fillStyles = []; });
  const first = await fillSample(page);
  // The ticks between two of the day's refreshes add nothing the recorded
  // widths miss: one step a refresh, its reply read before the next.
  for (let i = 0; i < 11; i++) { // 330 s, past the timetable's refresh too
    await page.clock.runFor(30_000);
    await repliesRead(page);
  }
  const last = await fillSample(page);
  expect(server.requests({ path: "/api/schedule" }).filter((r) => r.method === "GET")).toHaveLength(2);
  const widths = await page.evaluate(() => window.__fillStyles.map((style) => {
    const e = document.createElement("i");
    e.setAttribute("style", style);
    return e.style.width;
  }));
  widths.push(last.shown);
  expect(widths[0]).toBe(first.shown);
  const moves = widths.filter((w, i) => i > 0 && w !== widths[i - 1]).length;
  const gains = (last.now - first.now) / 1000 * first.track * first.ratio / 6000;
  expect(Math.abs(moves - gains), `${moves} moves for ${gains.toFixed(1)} pixels gained`).toBeLessThanOrEqual(2);
  const anims = await page.evaluate(() => window.__anims);
  expect(anims.filter((a) => !/^isl-fill width /.test(a)), "nothing but the fill").toEqual([]);
  expect(anims.length).toBeLessThanOrEqual(moves);
  expect(await band.evaluate((e) => e.isConnected), "the same band").toBe(true);
  // What a refresh does bring still shows: the timetable's next at 08:40.
  seedClass(server, { schedule: { periods: [{ name: "第1节", kind: "class", start: "08:00", end: "09:40" }] }, board: { countdown: { name: "期中考试", date: "2026-09-30" } } });
  await page.clock.runFor(at(8, 40, 1) - await page.evaluate(() => Date.now()));
  await expect(page.locator(".isl-cd")).toHaveText("9天期中考试");
  expect(await band.evaluate((e) => e.isConnected)).toBe(false);
});

test.describe("change feed and weather", () => {
  test("full mode: panel with the new items, mark stored and acknowledged, closes after 10 s", async ({ page, server, openClient }) => {
    seedClass(server, { remind: { newHwMode: "full" } });
    server.setClock({ now: at(7, 50) });
    server.addHomework("e27-3", DAY, "数学", [{ x: "旧的一项" }]);
    server.seed({ classes: { "e27-3": { ackId: 1 } } });
    server.setClock({ now: at(8, 5) });
    server.addHomework("e27-3", DAY, "数学", [{ x: "旧的一项" }, { t: "练习", x: "练习册 P20" }]);
    server.addHomework("e27-3", DAY, "语文", [{ x: "背诵" }]);
    const shell = await openBoard(page, server, openClient, { time: at(8, 10) });
    await page.clock.runFor(1300);
    const panel = page.locator(".nwpanel");
    await expect(panel.locator(".nwtitle")).toHaveText("刚刚布置了 2 个科目的作业");
    await expect(panel.locator(".nwsubj")).toHaveText(["语文", "数学"]);
    await expect(panel.locator(".nwblock", { hasText: "数学" }).locator(".nwx")).toHaveText(["旧的一项", "练习册 P20"]);
    await expect.poll(() => server.requests({ path: "/api/changes/ack", method: "POST" }).map((r) => r.body)).toEqual([{ class: "e27-3", id: 3 }]);
    expect(server.requests({ path: "/api/changes/ack", method: "POST" })[0].headers["x-class-code"]).toBe("246810");
    expect(await page.evaluate(() => localStorage.getItem("hwChgV2:e27-3"))).toBe("3");
    await page.clock.runFor(9000);
    await expect(panel.locator(".nwcount")).toHaveText("1 秒后自动关闭");
    await page.clock.runFor(1600);
    await expect(page.locator(".nwmask")).toHaveCount(0);
    expect(shell.calls("notify")).toEqual([]);
  });

  test("weather button and card; a warning notifies once", async ({ page, server, openClient }) => {
    seedClass(server);
    server.seed({ weather: { warning: [{ title: "大风蓝色预警", text: "阵风 7 级" }] } });
    const shell = await openBoard(page, server, openClient, { time: at(8, 10) });
    await expect(page.locator("#wxtemp")).toHaveText("23°");
    await expect(page.locator("#wxtext")).toHaveText("多云");
    await expect(page.locator("#wxicon svg")).toHaveClass("wxi wxi-partly");
    await page.locator("#wxbtn").click();
    const card = page.locator(".wxcard");
    await expect(card.locator(".wxname")).toHaveText("示例市 · 天气");
    await expect(card.locator(".wxsrc")).toHaveText("按访问位置");
    await expect(card.locator(".wxdesc")).toHaveText("多云 · 体感 24°");
    await expect(card.locator(".wxfv")).toHaveText(["61% · 露点 15°", "东南风 3 级", "08:00"]);
    await expect(card.locator(".wxnote")).toHaveText("湿度适中，露点 15°，体感舒服");
    await expect(card.locator(".wxday .wxdd")).toHaveText(["9/21 周一", "9/22 周二", "9/23 周三"].map(() => /\d+\/\d+ 周./));
    await page.keyboard.press("Escape");
    await page.clock.runFor(300);
    await expect(page.locator(".wxmask")).toHaveCount(0);
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await expect.poll(() => server.requests({ path: "/api/weather" }).length).toBe(2);
    await page.clock.runFor(100);
    expect(shell.calls("notify").map((c) => c.args)).toEqual([{ title: "气象预警 · 示例市", body: "大风蓝色预警：阵风 7 级" }]);
  });
});
