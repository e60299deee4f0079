// The widget page in client mode against the fake server, with a paused page
// clock: binding, data and clock, components, reminders, the demonstration,
// the size loop with the stand-in shell, auto-hide, fade, drag and the self-test.
import { test, expect, bindingFor, pauseClockAt } from "./harness/fixtures.mjs";
import { at, seedClass, checkDevicePixelTicks } from "./board-helpers.mjs";

const PAGE = "widget.html";
const logs = (shell) => shell.calls("probe_report").map((c) => c.args.data);
const actions = (shell, action) => shell.calls("client_action").filter((c) => c.args.action === action).map((c) => c.args.value);
const runTo = async (page, t) => page.clock.runFor(t - (await page.evaluate(() => Date.now())));
const text = (page, sel) => page.locator(sel).first().evaluate((e) => e.textContent);
const fetched = (shell) => shell.waitForCall("probe_report", { where: (c) => c.args.data.startsWith("浮窗：拉取") });

// The page clock paused at `time`; the server's day follows it. Day replies
// lose `serverNow` unless `serverNow` is given (then they carry that value).
async function openWidget(page, server, openClient, { time, bound = true, serverNow, storage, ...opts }) {
  server.setClock({ now: time });
  await pauseClockAt(page, time);
  await page.route((u) => u.pathname === "/api/day", async (route) => {
    let r;
    try { r = await route.fetch(); } catch { return route.abort("connectionreset"); }
    const j = await r.json().catch(() => null);
    if (j && typeof j === "object") {
      if (serverNow === undefined) delete j.serverNow;
      else j.serverNow = serverNow;
    }
    await route.fulfill({ response: r, json: j });
  });
  const shell = await openClient(PAGE, {
    label: "widget",
    storage: storage || (bound ? { hwBindV2: bindingFor(server, "e27-3") } : {}),
    ...opts,
  });
  if (bound) await fetched(shell);
  return shell;
}

test.describe("binding and data", () => {
  test("unbound: the hint, no request, only the always-on listeners", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(8, 10), bound: false, globals: { __WIDGET_OPACITY__: 0.8 } });
    await expect(page.locator("#hint")).toHaveText("未绑定班级：请先打开大屏首页完成绑定");
    await expect(page.locator("#hint")).toBeVisible();
    await page.clock.runFor(65_000);
    expect(server.requests({ where: (r) => r.path.startsWith("/api/") })).toEqual([]);
    expect(shell.calls("plugin:event|listen").map((c) => c.args.event)).toEqual([
      "client://widget-opacity", "client://widget-fade", "client://widget-autohide"]);
    expect(await shell.emit("client://winw", 1920)).toBe(0);
    expect(await shell.emit("client://widget-opacity", 0.5)).toBe(1);
    expect(await page.locator("#rows").evaluate((e) => e.style.opacity)).toBe("0.5");
    await expect(page.locator("#rows")).toBeEmpty();
    expect(shell.calls("client_action")).toEqual([]);
  });

  test("bound: clock on server time with a device clock 5 min slow; lesson, countdown, next; requests", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(8, 5), serverNow: at(8, 10) });
    await page.clock.runFor(1000);
    await expect(page.locator(".c-clock .digits")).toHaveText("08:10:01");
    expect(await text(page, ".c-lesson")).toBe("第1节 · 语文剩 29 分 59 秒");
    expect(await text(page, ".c-countdown")).toBe("距下课29:59");
    expect(await text(page, ".c-next")).toBe("下一节第2节 · 数学  08:50");
    expect(await page.locator(".c-lesson .bar-fill").evaluate((e) => e.style.transform)).toBe("scaleX(0.75)");

    const [day] = server.requests({ path: "/api/day" });
    expect(day.query).toEqual({ class: "e27-3", date: "2026-09-21" });
    expect(day.headers["x-class-code"]).toBe("246810");
    expect(server.requests({ path: "/api/schedule" })[0].query).toEqual({ class: "e27-3" });
    expect(server.requests({ path: "/api/weather" })[0].query).toEqual({ class: "e27-3", geo: "1" });
    expect(logs(shell)).toContain("浮窗：拉取：day.ok=true sch.ok=true periods=4");

    // Day and schedule once a minute; a failed round keeps the data and is logged.
    server.failNext({ path: "/api/schedule", mode: "nonjson" });
    await page.clock.runFor(60_000);
    await expect.poll(() => logs(shell).filter((l) => l.startsWith("浮窗：拉取失败："))).toHaveLength(1);
    expect(server.requests({ path: "/api/day" })).toHaveLength(2);
    await page.clock.runFor(1000);
    expect(await text(page, ".c-lesson .ls-name")).toBe("第1节 · 语文");
  });

  test("the clock skew comes from the day reply's own round trip, not from a slower schedule reply", async ({ page, server, openClient }) => {
    seedClass(server);
    const T = at(8, 10);
    await page.clock.install({ time: at(8, 0) }); // runs with the wall clock
    await page.route((u) => u.pathname === "/api/day", async (route) => {
      const r = await route.fetch();
      const j = await r.json();
      j.serverNow = T;
      await route.fulfill({ response: r, json: j });
    });
    server.failNext({ path: "/api/schedule", mode: "delay", delayMs: 6000 });
    const shell = await openClient(PAGE, { label: "widget", storage: { hwBindV2: bindingFor(server, "e27-3") } });
    const dayAt = await page.evaluate(() => new Promise((resolve) => {
      new PerformanceObserver((list) => {
        const e = list.getEntries().find((x) => x.name.includes("/api/day"));
        if (e) resolve(performance.timeOrigin + e.responseEnd);
      }).observe({ type: "resource", buffered: true });
    }));
    await shell.waitForCall("probe_report", { timeout: 15_000, where: (c) => c.args.data.startsWith("浮窗：拉取") });
    await expect.poll(async () => {
      const [shown, now] = await page.evaluate(() => [document.querySelector(".c-clock .digits").textContent, Date.now()]);
      const [h, m, sec] = shown.split(":").map(Number);
      const want = T + (now - dayAt);
      return Math.abs(new Date(2026, 8, 21, h, m, sec).getTime() - want) < 1600;
    }, { timeout: 3000 }).toBe(true);
  });

  test("a stalled reply gives up after 15 s like a failed request; the next round works", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(9, 0) });
    server.failNext({ path: "/api/schedule", mode: "delay", delayMs: 120_000 });
    await page.clock.runFor(60_000);
    await expect.poll(() => server.requests({ path: "/api/schedule" }).length).toBe(2);
    await page.clock.runFor(14_000);
    expect(logs(shell).filter((l) => l.startsWith("浮窗：拉取失败"))).toEqual([]);
    await page.clock.runFor(1000);
    await expect.poll(() => logs(shell).filter((l) => l.startsWith("浮窗：拉取失败"))).toEqual(["浮窗：拉取失败：网络不可用"]);
    await page.clock.runFor(45_000);
    await expect.poll(() => logs(shell).filter((l) => l.startsWith("浮窗：拉取："))).toHaveLength(2);
  });

  test("legacy binding record; a stored binding without an id is none", async ({ page, server, openClient }) => {
    seedClass(server);
    const legacy = { id: "e27-3", code: "246810" };
    await openWidget(page, server, openClient, { time: at(9, 0), storage: { hwBindV2: "{bad", hwBind: legacy } });
    await expect(page.locator(".c-lesson .ls-name")).toHaveText("第2节 · 数学");
    await page.evaluate(() => { localStorage.setItem("hwBindV2", JSON.stringify({ name: "x" })); localStorage.removeItem("hwBind"); });
    await page.reload();
    await expect(page.locator("#hint")).toBeVisible();
  });

  test("server texts go in as text; weather from the server's icon; a pill without text hides", async ({ page, server, openClient }) => {
    seedClass(server, { schedule: { grid: { 1: { 第1节: { s: "<b>数学</b>" } } } } });
    server.seed({ weather: { ok: true, now: { icon: "101", temp: 23, text: "多云" } } });
    const layout = { v: 2, rows: [{ components: [{ type: "lesson" }, { type: "weather", settings: { showText: true } }, { type: "homework" }] }] };
    await openWidget(page, server, openClient, { time: at(8, 10), globals: { __WIDGET_LAYOUT__: layout } });
    await page.clock.runFor(1000);
    await expect(page.locator(".c-lesson .ls-name")).toHaveText("第1节 · <b>数学</b>");
    await expect(page.locator(".c-weather .tb")).toHaveText("23° 多云");
    expect(await page.locator(".wx-ico").getAttribute("src")).toBe(`${server.url}/api/wxicon/101.svg`);
    await expect(page.locator(".seg:has(.c-hw)")).toBeHidden();

    server.seed({ weather: { ok: true, now: { icon: "101", temp: null, text: null } } });
    await page.clock.runFor(600_000);
    await expect(page.locator(".seg:has(.c-weather)")).toBeHidden();
  });
});

test.describe("layout", () => {
  const look = (page) => page.evaluate(() => [...document.querySelectorAll("#rows .row")].map((r) => ({
    cls: r.className, gap: getComputedStyle(r).columnGap, bg: r.style.background,
    comps: [...r.querySelectorAll(".c")].map((c) => c.className.replace("c c-", "")),
    segs: [...r.querySelectorAll(".seg")].map((s) => [s.className, s.style.background, s.style.borderRadius]),
  })));

  test("the default layout, and the layouts that are not accepted", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(8, 10), globals: { __WIDGET_LAYOUT__: { v: 1, rows: [] } } });
    const def = await look(page);
    expect(def).toEqual([{
      cls: "row al-center separated", gap: "8px", bg: "",
      comps: ["clock", "sep", "lesson", "sep", "countdown", "sep", "next"],
      segs: [["seg", "rgba(0, 0, 0, 0.5)", "12px"], ["seg seg-sep", "", ""], ["seg", "rgba(0, 0, 0, 0.5)", "12px"],
        ["seg seg-sep", "", ""], ["seg", "rgba(0, 0, 0, 0.5)", "12px"], ["seg seg-sep", "", ""], ["seg", "rgba(0, 0, 0, 0.5)", "12px"]],
    }]);
    for (const layout of [{ rows: [] }, { v: 2, rows: {} }, { v: 2, rows: "x" }]) {
      await shell.emit("client://widget-layout", layout);
      expect(await look(page)).toEqual(def);
    }
    await shell.emit("client://widget-layout", { v: 2, rows: [] });
    expect(await look(page)).toEqual([]);
    await shell.emit("client://widget-layout", { v: 2 });
    expect(await look(page)).toEqual([], "a payload without rows keeps the layout it had");
  });

  test("rows: separated and one-piece gaps, colours, skipped components and rows, merged settings", async ({ page, server, openClient }) => {
    seedClass(server);
    const layout = {
      v: 2,
      rows: [
        { islandSeparated: true, gap: 30, bgColor: "#fff", bgOpacity: 0, radius: 30, height: 30,
          components: [{ type: "clock", settings: { showSeconds: null } }, { type: "date", enabled: false }, { type: "nope" }, null, { type: "sep" }, { type: "text", settings: { text: "<i>加油</i>" } }] },
        "not a row",
        { islandSeparated: false, gap: 30, bgColor: "zz", bgOpacity: null, align: "left", fg: "url(x)", fontBody: 20, fontScale: 2,
          components: [{ type: "text", settings: { text: "甲" } }, { type: "clock", settings: { showSeconds: false } }] },
      ],
    };
    await openWidget(page, server, openClient, { time: at(8, 10), globals: { __WIDGET_LAYOUT__: layout } });
    await page.clock.runFor(1000);
    expect(await look(page)).toEqual([
      { cls: "row al-center separated", gap: "8px", bg: "", comps: ["clock", "sep", "text"],
        segs: [["seg", "rgba(255, 255, 255, 0)", "15px"], ["seg seg-sep", "", ""], ["seg", "rgba(255, 255, 255, 0)", "15px"]] },
      { cls: "row al-left", gap: "30px", bg: "rgba(0, 0, 0, 0.45)", comps: ["text", "clock"], segs: [] },
    ]);
    const clocks = page.locator(".c-clock .digits");
    await expect(clocks.nth(0)).toHaveText("08:10:01");
    await expect(clocks.nth(1)).toHaveText("08:10");
    await expect(page.locator(".c-text").first()).toHaveText("<i>加油</i>");
    const second = page.locator("#rows .row").nth(1);
    expect(await second.evaluate((r) => [r.style.color, getComputedStyle(r.querySelector(".c-text .tb")).fontSize])).toEqual(["", "40px"]);
  });

  test("dock classes, animation level and its event", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(8, 10), globals: { __WIDGET_DOCK__: 4, __WIDGET_ANIM__: 2 } });
    expect(await page.evaluate(() => [document.body.className, document.documentElement.dataset.anim])).toEqual(["dock-bottom dock-center", "2"]);
    await expect(page.locator("#rows .row.enter")).toHaveCount(1);
    await shell.emit("client://anim", "x");
    expect(await page.evaluate(() => document.documentElement.dataset.anim)).toBe("1");
    await shell.emit("client://anim", 0);
    await shell.emit("client://widget-layout", { v: 2, rows: [{ components: [{ type: "clock" }] }] });
    await expect(page.locator("#rows .row.enter")).toHaveCount(0);
  });
});

test.describe("reminders", () => {
  test("prepare 2 min: mask at 07:58:00, overlay at 07:58:03 from 120, start mask at 08:00", async ({ page, server, openClient }) => {
    seedClass(server, { remind: { showTeacherName: true } });
    const shell = await openWidget(page, server, openClient, { time: at(7, 57, 58) });
    await runTo(page, at(7, 57, 59));
    await expect(page.locator("#mask")).toBeHidden();
    await runTo(page, at(7, 58, 0));
    await expect(page.locator("#mask")).toBeVisible();
    await expect(page.locator("#mk-text")).toHaveText("即将上课");
    expect(logs(shell)).toContain("遮罩文字=[即将上课] 长度=4");
    await runTo(page, at(7, 58, 2, 900));
    await expect(page.locator("#overlay")).toBeHidden();
    await runTo(page, at(7, 58, 3));
    await expect(page.locator("#overlay")).toBeVisible();
    await expect(page.locator("#mask")).toBeHidden();
    expect(await page.evaluate(() => ["ov-cap", "ov-num", "ov-cap2", "ov-r-cap", "ov-subj", "ov-tea", "ov-time"].map((id) => document.getElementById(id).textContent)))
      .toEqual(["距上课还剩", "120", "秒", "下节课是：", "语文", "王老师", "08:00-08:40"]);
    await runTo(page, at(7, 58, 13));
    await expect(page.locator("#ov-num")).toHaveText("110");
    await runTo(page, at(8, 0, 0));
    await expect(page.locator("#mk-text")).toHaveText("上课");
    await expect(page.locator("#overlay")).toBeHidden();
    await runTo(page, at(8, 0, 3));
    await expect(page.locator("#mask")).toBeHidden();
    await runTo(page, at(8, 0, 10));
    await expect(page.locator("#mask")).toBeHidden();
    expect(logs(shell).filter((l) => l.startsWith("遮罩文字"))).toEqual(["遮罩文字=[即将上课] 长度=4", "遮罩文字=[上课] 长度=2"]);
  });

  // The countdown's progress line moves only when its length in device
  // pixels changes: a 10-minute lead on a narrow widget gains under a pixel a
  // tick, a 2-minute one several.
  for (const [before, from] of [[10, at(7, 52)], [2, at(7, 58, 10)]]) {
    test(`a ${before}-minute countdown's line: a new length only on ticks whose device-pixel length changes`, async ({ page, server, openClient }) => {
      await page.setViewportSize({ width: 400, height: 200 });
      seedClass(server, { remind: { before } });
      await openWidget(page, server, openClient, { time: from - 5000 });
      await runTo(page, from);
      await expect(page.locator("#overlay")).toBeVisible();
      const sample = () => page.evaluate(() => {
        const e = document.getElementById("ov-fill"), track = parseFloat(getComputedStyle(e.parentNode).width);
        const m = /^scaleX\((.*)\)$/.exec(e.style.transform);
        return { shown: e.style.transform, px: Number(m[1]) * track * devicePixelRatio, track, ratio: devicePixelRatio,
          left: Number(document.getElementById("ov-num").textContent) };
      });
      await checkDevicePixelTicks(page, {
        sample, ticks: 40, seconds: before * 60,
        due: (t) => t.left / (before * 60) * t.track * t.ratio,
      });
    });
  }

  for (const [s, shown] of [[15, true], [25, false]]) {
    test(`a page opened at 08:00:${s} ${shown ? "still shows" : "does not show"} the start mask`, async ({ page, server, openClient }) => {
      seedClass(server);
      const shell = await openWidget(page, server, openClient, { time: at(8, 0, s) });
      await page.clock.runFor(1000);
      if (shown) await expect(page.locator("#mk-text")).toHaveText("上课");
      await expect(page.locator("#mask")).toBeVisible({ visible: shown });
      expect(logs(shell).filter((l) => l.startsWith("遮罩文字"))).toHaveLength(shown ? 1 : 0);
    });
  }

  test("end of a lesson: the break's overlay; the day's last lesson: after with the next school day", async ({ page, server, openClient }) => {
    seedClass(server);
    await openWidget(page, server, openClient, { time: at(8, 39, 59) });
    await runTo(page, at(8, 40, 0));
    await expect(page.locator("#mk-text")).toHaveText("课间休息");
    await runTo(page, at(8, 40, 3));
    expect(await page.evaluate(() => ["ov-r-cap", "ov-time", "ov-note"].map((id) => document.getElementById(id).textContent)))
      .toEqual(["本节课间长 10 分钟", "08:50-09:30", "下节课是：数学 08:50-09:30"]);
    await runTo(page, at(8, 40, 13));
    await expect(page.locator("#overlay")).toBeHidden();

    await runTo(page, at(10, 20, 0));
    await expect(page.locator("#mk-text")).toHaveText("放学");
    await runTo(page, at(10, 20, 3));
    await expect(page.locator("#ov-r-cap")).toHaveText("今天的课程到此结束，请同学们整理好物品，有序放学。");
    await expect(page.locator("#ov-note")).toHaveText("下一个上课日 · 周二 · 暂无课表");
    await runTo(page, at(10, 20, 32));
    await expect(page.locator("#overlay")).toBeVisible();
    await runTo(page, at(10, 20, 33));
    await expect(page.locator("#overlay")).toBeHidden();
  });

  test("class switches and the local override; no reminders on a day without school", async ({ page, server, openClient }) => {
    seedClass(server, { remind: { enabled: false } });
    await openWidget(page, server, openClient, { time: at(7, 59, 59), globals: { __REMIND_LOCAL__: { enabled: true, start: null } } });
    await runTo(page, at(8, 0, 0));
    await expect(page.locator("#mk-text")).toHaveText("上课");

    server.seed({ site: { calendar: { holidays: ["2026-09-21"] } } });
    await page.reload();
    await page.clock.runFor(60_000);
    await runTo(page, at(8, 50, 0));
    await expect(page.locator("#mask")).toBeHidden();
    await expect(page.locator(".c-lesson .ls-name")).toHaveText("今日不上课");
  });

  test("demonstration: the four steps at 0/3/6/12/15/18/21 s; a second one within 10 s is ignored", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(12, 0, 0) });
    const state = () => page.evaluate(() => ({
      mask: document.getElementById("mask").hidden ? null : document.getElementById("mk-text").textContent,
      overlay: document.getElementById("overlay").hidden ? null : [document.getElementById("ov-num").textContent, document.getElementById("ov-r-cap").textContent],
    }));
    await shell.emit("client://remind-flow-test", null);
    expect(await state()).toEqual({ mask: "即将上课", overlay: null });
    await page.clock.runFor(3000);
    expect(await state()).toEqual({ mask: null, overlay: ["45", "下节课是："] });
    await page.clock.runFor(2000);
    await shell.emit("client://remind-flow-test", null);
    await page.clock.runFor(1000);
    expect(await state()).toEqual({ mask: "上课", overlay: null });
    await page.clock.runFor(3000);
    expect(await state()).toEqual({ mask: null, overlay: null });
    await page.clock.runFor(3000);
    expect(await state()).toEqual({ mask: "课间休息", overlay: null });
    await page.clock.runFor(3000);
    expect(await state()).toEqual({ mask: null, overlay: ["", "本节课间长 10 分钟"] });
    await page.clock.runFor(3000);
    expect(await state()).toEqual({ mask: "放学", overlay: null });
    await page.clock.runFor(3000);
    expect(await state()).toEqual({ mask: null, overlay: ["", "今天的课程到此结束，请同学们整理好物品，有序放学。"] });
    await page.clock.runFor(30_000);
    expect(await state()).toEqual({ mask: null, overlay: null });
    expect(logs(shell).filter((l) => l.includes("四步演示"))).toEqual(["浮窗：测试提醒流程：四步演示开始（与大屏同步，每步 6 秒）"]);
    await shell.emit("client://remind-flow-test", null);
    expect(await state()).toEqual({ mask: "即将上课", overlay: null });
  });

  test("voice-test preview two hours ahead counts down from 7200; clearing hides it", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(6, 0, 0) });
    await shell.emit("client://test-remind", null);
    await expect(page.locator("#mk-text")).toHaveText("即将上课");
    expect(logs(shell)).toContain("岛上文案：距上课还剩 120 分 | 下节课是：语文 08:00-08:40");
    await page.clock.runFor(3000);
    await expect(page.locator("#ov-num")).toHaveText("7200");
    await expect(page.locator("#ov-subj")).toHaveText("语文");
    await page.clock.runFor(600_000);
    await expect(page.locator("#ov-num")).toHaveText("6600");
    await shell.emit("client://clear-reminders", null);
    await expect(page.locator("#overlay")).toBeHidden();
    await expect(page.locator("#mask")).toBeHidden();
  });

  test("new homework: a note for the changed subjects, kept max(5, newHwSec) seconds", async ({ page, server, openClient }) => {
    seedClass(server, { remind: { newHwSec: 3 } });
    await openWidget(page, server, openClient, { time: at(12, 0, 0) });
    for (const s of ["语文", "数学", "英语", "物理", "化学", "生物", "历史"]) server.addHomework("e27-3", "2026-09-21", s, [{ x: "作业" }]);
    await page.clock.runFor(60_000);
    await expect(page.locator(".hw-row")).toHaveText("新作业：语文、数学、英语、物理、化学、生物 等 7 科");
    await page.clock.runFor(4000);
    await expect(page.locator(".hw-row")).toHaveCount(1);
    await page.clock.runFor(1000);
    await expect(page.locator(".hw-row")).toHaveCount(0);
  });
});

// Runs the page clock second by second, each time until every size report
// has had its client://winw echo (the echoes reach the page asynchronously).
async function tickSeconds(page, shell, n) {
  for (let i = 0; i < n; i++) {
    await page.clock.runFor(1000);
    await expect.poll(() => shell.widget.echoes === actions(shell, "widget_resize").length).toBe(true);
  }
}

test.describe("behaviour", () => {
  test("size reports: an unchanged size is not sent again; 2 px not reported, 3 px reported", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(12, 0, 0) });
    const sizes = () => actions(shell, "widget_resize");
    const seconds = (n) => tickSeconds(page, shell, n);
    await seconds(3);
    expect(sizes().at(-1)).toEqual({ width: 1920, height: 40 });
    expect(shell.widget.size).toEqual({ width: 1920, height: 40 });
    // The echo of an unchanged width asks for nothing more: a quiet minute
    // brings no report, however long the client runs.
    const settled = sizes().length;
    expect(settled).toBeLessThanOrEqual(2);
    await seconds(60);
    expect(sizes().length).toBe(settled);

    await page.addStyleTag({ content: "#rows .row { height: 42px !important; }" });
    await seconds(3);
    expect(sizes().length).toBe(settled);
    await page.addStyleTag({ content: "#rows .row { height: 43px !important; }" });
    await seconds(3);
    expect(sizes().slice(settled)).toEqual([{ width: 1920, height: 43 }]);
  });

  test("size reports: a new width or a new screen is reported again, then quiet", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(12, 0, 0) });
    const sizes = () => actions(shell, "widget_resize");
    const seconds = (n) => tickSeconds(page, shell, n);
    await seconds(3);
    let n = sizes().length;
    // The shell answers another width (the window went to another monitor).
    shell.widget.width = 1280;
    await shell.emit("client://winw", 1280);
    await seconds(5);
    expect(sizes().slice(n)).toEqual([{ width: 1280, height: 40 }]);

    // The screen under the window changes (a monitor or scale change the shell
    // did not cause): the same size is sent again, so the shell sizes and
    // docks the window for it, and the new width it answers is sent once.
    n = sizes().length;
    shell.widget.width = 2560;
    const view = page.viewportSize();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setDeviceMetricsOverride", {
      width: view.width, height: view.height, deviceScaleFactor: 1, mobile: false, screenWidth: 2560, screenHeight: 1440,
    });
    await seconds(5);
    expect(sizes().slice(n)).toEqual([{ width: 1280, height: 40 }, { width: 2560, height: 40 }]);
    n = sizes().length;
    await seconds(60);
    expect(sizes().length).toBe(n);
  });

  test("auto-hide: hidden once at the lesson's start, shown once at its end; switched off shows at once", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(7, 59, 58), globals: { __WIDGET_AUTOHIDE__: true } });
    await runTo(page, at(7, 59, 59));
    expect(actions(shell, "widget_show")).toEqual([]);
    await runTo(page, at(8, 0, 0));
    expect(actions(shell, "widget_show")).toEqual([false]);
    expect(shell.widget.visible).toBe(false);
    await runTo(page, at(8, 39, 59));
    expect(actions(shell, "widget_show")).toEqual([false]);
    await runTo(page, at(8, 40, 0));
    expect(actions(shell, "widget_show")).toEqual([false, true]);
    expect(logs(shell).filter((l) => l.includes("自动隐藏"))).toEqual(["浮窗：上课自动隐藏 -> 收起", "浮窗：上课自动隐藏 -> 显示"]);

    await runTo(page, at(8, 50, 0));
    expect(actions(shell, "widget_show")).toEqual([false, true, false]);
    await shell.emit("client://widget-autohide", false);
    expect(actions(shell, "widget_show")).toEqual([false, true, false, true]);
    await page.clock.runFor(5000);
    expect(actions(shell, "widget_show")).toHaveLength(4);
  });

  test("opacity, fade under the pointer, drag with the primary button", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openWidget(page, server, openClient, { time: at(12, 0, 0), globals: { __WIDGET_OPACITY__: 0.8 } });
    const opacity = () => page.locator("#rows").evaluate((e) => e.style.opacity);
    expect(await opacity()).toBe("0.8");
    await page.mouse.move(640, 20);
    expect(await opacity()).toBe("0.15");
    await page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent("mouseleave")));
    expect(await opacity()).toBe("0.8");
    await shell.emit("client://widget-fade", false);
    await page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent("mouseenter")));
    expect(await opacity()).toBe("0.8");
    await shell.emit("client://widget-opacity", 0.1);
    expect(await opacity()).toBe("0.3");
    await shell.emit("client://widget-opacity", "0.9");
    expect(await opacity()).toBe("0.3");

    await page.mouse.down({ button: "right" });
    await page.mouse.up({ button: "right" });
    expect(shell.calls("plugin:window|start_dragging")).toEqual([]);
    await page.mouse.down();
    await shell.waitForCall("plugin:window|start_dragging");
    await page.mouse.up();
  });

  test("self-test: the measurement record, and mask and overlay left hidden", async ({ page, server, openClient }) => {
    seedClass(server);
    await openWidget(page, server, openClient, { time: at(12, 0, 0) });
    await page.clock.runFor(2000);
    const r = await page.evaluate(() => window.__WIDGET_SELFTEST__());
    expect(r.error).toBeUndefined();
    expect(r.mk).toMatchObject({ text: "即将上课", mask: "即将上课" });
    expect(r.mk.font.startsWith('"QVL Island"')).toBe(true);
    expect(r.mk.w).toBeGreaterThan(50);
    expect(r.schedule).toEqual({ text: "语 数 英", chips: 3, bars: 1 });
    expect(r.lesson).toEqual({ text: "第2节 · 数学 剩 25 分 00 秒", chips: 0, bars: 0 });
    expect(r.next).toEqual({ text: "下一节 第3节 · 英语  09:40", chips: 0, bars: 0 });
    expect(r.days.text).toMatch(/^高考 \d+ 天$/);
    expect(r.countdown).toEqual({ text: "距下课 25:00", chips: 0, bars: 0 });
    expect(r.scheduleRest).toEqual({ chips: 2 });
    expect(r.scheduleEnded).toEqual({ chips: 0, text: "今日课程已结束" });
    expect(r.remind).toMatchObject({ winW: 1280, maskW: 1280, maskBg: "rgb(0, 200, 255)", maskColor: "rgb(6, 42, 58)", radiusTop: "0px", radiusBottom: "18px" });
    expect(["", "1920x40"]).toContain(r.remind.targetW); // the memo, unless an echo has just cleared it
    expect(r.prog).toEqual({ width0: 1280, width15: 640, text0: "30", text15: "15" });
    expect(r.cols).toEqual({ leftX: 20, rightX: 1260, winW: 1280, leftText: "距上课还剩 30 秒", rightText: "下节课是： 语文 王老师 10:40-11:20", teaHidden: false });
    expect(r.hwDiff).toEqual({ 新增数学: ["数学"], 语文改内容: ["语文"], 没变: [] });
    expect(r.mkMeasure).toMatchObject({ text: "即将上课", color: "rgb(6, 42, 58)" });
    expect(r.cdAuto).toEqual({ 上课中: "距下课 12:34", 课间: "距 第4节 5:00", 午休: "距 第6节 15:00" });
    expect(r.raceGuard).toEqual({ maskVisible: true, ovHidden: true });
    expect(r.afterEnd).toEqual({ rowsDisplay: "flex", stageH: 40, overlayHidden: true, rowsChildren: 1 });
    expect(await page.evaluate(() => [document.getElementById("mask").hidden, document.getElementById("overlay").hidden])).toEqual([true, true]);
    await page.clock.runFor(10_000);
    await expect(page.locator("#mask")).toBeHidden();
  });
});
