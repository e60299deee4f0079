// The settings page's schedule tab against the fake server: loading, the
// reminder card, periods, display, the A/B grid, one-day swaps and the saves.
import { test, expect, bindingFor } from "./harness/fixtures.mjs";
import { clientModel } from "./harness/client-model.mjs";

const MON = "2026-09-21"; // a Monday of ISO week 39

async function openSched(page, openClient, server, { bind = true, binding, hash = "#tab=sched" } = {}) {
  const storage = bind ? { hwBindV2: binding || bindingFor(server, "e27-3") } : undefined;
  const model = clientModel({ server: server.url });
  await openClient("settings.html" + hash, { label: "settings", answers: model.answers, storage });
}

// Answers the page's prompt() calls in order; records every dialog's message.
function dialogs(page, answers = []) {
  const seen = [];
  page.on("dialog", async (d) => {
    seen.push(d.message());
    const a = answers.shift();
    if (a === null || a === undefined) await d.dismiss();
    else await d.accept(a);
  });
  return seen;
}

// The edit password asked for after the server refused a save for it.
async function givePass(page, pass) {
  await expect(page.locator("#passBox")).toBeVisible();
  await expect(page.locator("#passInput")).toHaveAttribute("type", "password");
  await page.locator("#passInput").fill(pass);
  await page.locator("#passInput").press("Enter");
  await expect(page.locator("#passBox")).toBeHidden();
}

const puts = (server, path) => server.requests({ path, method: "PUT" }).map((r) => r.body);
const row = (page, list, name) => page.locator(`#${list} .row`).filter({ hasText: name });
const toast = (page) => page.locator("#toast");

test.describe("loading", () => {
  test("unbound: only the error row, however often the tab is chosen", async ({ page, openClient, server }) => {
    await openSched(page, openClient, server, { bind: false });
    await expect(page.locator("#schedErr")).toHaveText("本机还没有绑定班级：先在主窗口绑定");
    await expect(page.locator("#schedBody")).toBeHidden();
    await page.locator("#nav button[data-tab=general]").click();
    await page.locator("#nav button[data-tab=sched]").click();
    await expect(page.locator("#schedErr")).toBeVisible();
    await expect(page.locator("#schedBody")).toBeHidden();
    expect(server.requests({ path: "/api/periods" })).toHaveLength(0);
  });

  test("a failed periods reply: the error with the retry hint; the next activation loads", async ({ page, openClient, server }) => {
    await openSched(page, openClient, server, { binding: bindingFor(server, "e27-3", { code: "000000" }) });
    await expect(page.locator("#schedErr")).toHaveText("班级码不正确（稍后切回本页会自动重试）");
    await expect(page.locator("#schedBody")).toBeHidden();
    server.failNext({ path: "/api/periods", mode: "nonjson" });
    await page.locator("#nav button[data-tab=sched]").click();
    await expect(page.locator("#schedErr")).toHaveText("服务器返回了无法识别的内容（HTTP 200）（稍后切回本页会自动重试）");

    await page.evaluate((b) => localStorage.setItem("hwBindV2", JSON.stringify(b)), bindingFor(server, "e27-3"));
    await page.locator("#nav button[data-tab=sched]").click();
    await expect(page.locator("#schedBody")).toBeVisible();
    await expect(page.locator("#schedErr")).toBeHidden();
    // Both requests carry the class code and skip the cache.
    for (const path of ["/api/periods", "/api/schedule"]) {
      const [get] = server.requests({ path, method: "GET" }).slice(-1);
      expect(get.query.class).toBe("e27-3");
      expect(get.headers["x-class-code"]).toBe("246810");
      expect(get.headers["content-type"]).toBe("application/json");
    }
  });

  test("an empty class: no periods, a header-only grid; ＋ 加一节 adds 第1节 08:00–08:40", async ({ page, openClient, server }) => {
    server.seed({ classes: { "e27-3": { schedule: { periods: [], grid: {} } } } });
    const seen = dialogs(page);
    await openSched(page, openClient, server);
    await expect(page.locator("#schedBody")).toBeVisible();
    await expect(page.locator("#schedPerList .row")).toHaveCount(0);
    await expect(page.locator("#schedGrid tr")).toHaveCount(1);
    await expect(page.locator("#schedGrid th")).toHaveText(["节次", "周一", "周二", "周三", "周四", "周五", "周六", "周日"]);
    await expect(page.locator("#swapList .row")).toHaveCount(0);

    await page.locator("#schedAddPer").click();
    const first = page.locator("#schedPerList .row").first();
    await expect(first.locator(".ttl")).toHaveText("1");
    await expect(first.locator("input[type=text]")).toHaveValue("第1节");
    await expect(first.locator("input[type=time]").first()).toHaveValue("08:00");
    await expect(first.locator("input[type=time]").last()).toHaveValue("08:40");
    await expect(page.locator("#schedGrid tbody th")).toHaveText(["第1节 08:00"]);
    await page.locator("#schedAddPer").click();
    await page.locator("#schedPerList .row").nth(1).locator("input[type=text]").fill("  早读 ");
    await page.locator("#schedPerList .row").nth(1).locator("input[type=time]").first().fill("07:20");
    await page.locator("#schedSavePer").click();
    // The server wants the edit password: asked once in a masked field, then the save is repeated.
    await givePass(page, "3333");
    await expect(toast(page)).toHaveText("作息已保存");
    expect(seen).toEqual([]);
    const bodies = puts(server, "/api/periods");
    expect(bodies.map((b) => b.pass)).toEqual(["", "3333"]);
    expect(bodies[1]).toEqual({ class: "e27-3", pass: "3333", periods: [
      { name: "第1节", start: "08:00", end: "08:40", kind: "class" },
      { name: "早读", start: "07:20", end: "08:40", kind: "class" },
    ] });
  });
});

test.describe("reminder card", () => {
  test("toggles, clamps on save, the whole configuration sent", async ({ page, openClient, server }) => {
    server.seed({ classes: { "e27-3": { remind: { voice: false, before: 3, offsetSec: 10, bellSet: "bell-brass", ttsVoice: "", ttsRate: "-10%", maskStart: "上课啦" } } } });
    delete server.state.classes["e27-3"].remind.sound;
    await openSched(page, openClient, server);
    const toggles = page.locator("#schedToggles button");
    // A missing key shows on.
    await expect(toggles).toHaveText(["预备 开", "上课 开", "下课 开", "放学 开", "铃声 开", "语音 关"]);
    await expect(page.locator("#schedBefore")).toHaveValue("3");
    await expect(page.locator("#schedOffset")).toHaveValue("10");
    await expect(page.locator("#schedBell")).toHaveValue("bell-brass");
    await expect(page.locator("#schedVoice")).toHaveValue("");
    await expect(page.locator("#schedRate")).toHaveValue("-10%");

    await page.locator("#schedToggles button[data-key=after]").click();
    await page.locator("#schedToggles button[data-key=voice]").click();
    await expect(toggles).toHaveText(["预备 开", "上课 开", "下课 开", "放学 关", "铃声 开", "语音 开"]);
    await expect(page.locator("#schedToggles button[data-key=after]")).not.toHaveClass(/solid/);
    await page.locator("#schedBefore").fill("35");
    await page.locator("#schedOffset").fill("-300");
    await page.locator("#schedVoice").selectOption("__device__");
    await page.locator("#schedSaveRem").click();
    await givePass(page, "3333");
    await expect(toast(page)).toHaveText("提醒设置已保存");
    await expect(page.locator("#schedBefore")).toHaveValue("20");
    await expect(page.locator("#schedOffset")).toHaveValue("-120");
    const sent = puts(server, "/api/periods").at(-1);
    expect(sent.class).toBe("e27-3");
    expect(sent.remind).toMatchObject({ before: 20, offsetSec: -120, after: false, voice: true, bellSet: "bell-brass", ttsVoice: "__device__", ttsRate: "-10%", maskStart: "上课啦" });
    expect("sound" in sent.remind).toBe(false);
    expect(server.state.classes["e27-3"].remind.before).toBe(20);
  });

  test("a refused save shows the server's error and keeps the edits; a network failure says so", async ({ page, openClient, server }) => {
    await openSched(page, openClient, server);
    await page.locator("#schedBefore").fill("7");
    await page.locator("#schedSaveRem").click();
    await page.locator("#passCancel").click();
    await expect(toast(page)).toHaveText("编辑密码不正确");
    await expect(page.locator("#passBox")).toBeHidden();
    await expect(page.locator("#schedBefore")).toHaveValue("7");
    expect(puts(server, "/api/periods")).toHaveLength(1);
    // A wrong password: refused again, and forgotten.
    await page.locator("#schedSaveRem").click();
    await givePass(page, "1234");
    // The toast still says so from the last refusal: the request tells.
    await expect.poll(() => puts(server, "/api/periods").map((b) => b.pass)).toEqual(["", "", "1234"]);
    await expect(toast(page)).toHaveText("编辑密码不正确");

    server.failNext({ path: "/api/periods", method: "PUT", mode: "drop" });
    await page.locator("#schedSaveRem").click();
    await expect(toast(page)).toHaveText("网络不可用");
    server.failNext({ path: "/api/periods", method: "PUT", mode: "nonjson" });
    await page.locator("#schedSaveRem").click();
    await expect(toast(page)).toHaveText("服务器返回了无法识别的内容（HTTP 200）");
  });
});

test.describe("display, grid and swaps", () => {
  test("display settings are written into the loaded board and sent whole", async ({ page, openClient, server }) => {
    server.seed({ classes: { "e27-3": { schedule: { board: { mode: "compact", useWeeks: false, classShow: "focus", countdown: { name: "期中", date: "2026-11-02" } } } } } });
    await openSched(page, openClient, server);
    await expect(page.locator("#schedClassShow")).toHaveValue("focus");
    await expect(page.locator("#schedCdName")).toHaveValue("期中");
    await page.locator("#schedUseWeeks").selectOption("1");
    await page.locator("#schedAnchor").fill("2026-09-07");
    await page.locator("#schedHideFrom").fill("12:00");
    await page.locator("#schedHideTo").fill("13:30");
    await page.locator("#schedCdName").fill(" 期末考试 ");
    await page.locator("#schedCdDate").fill("2027-01-20");
    await page.locator("#schedSaveBoard").click();
    await givePass(page, "3333");
    await expect(toast(page)).toHaveText("显示设置已保存");
    expect(puts(server, "/api/schedule").at(-1)).toEqual({ class: "e27-3", pass: "3333", board: {
      mode: "compact", useWeeks: true, weekAnchor: "2026-09-07", classShow: "focus", hideFrom: "12:00", hideTo: "13:30",
      countdown: { name: "期末考试", date: "2027-01-20" },
    } });
  });

  test("the grid: A and B weeks, a cell's prompts, clearing a cell", async ({ page, openClient, server }) => {
    const seen = dialogs(page, [null, "  生物 ", " 杨老师 ", "", "音乐", ""]);
    await openSched(page, openClient, server);
    const cell = (period, day) => page.locator("#schedGrid tbody tr").filter({ hasText: period }).locator(`td[data-day="${day}"]`);
    await expect(cell("第1节", 1)).toHaveText("语文");
    await expect(cell("第1节", 1)).toHaveAttribute("title", "王老师");
    await expect(page.locator("#schedGrid tbody th").first()).toHaveText("第1节 08:00");

    await cell("第1节", 1).click(); // cancelled: nothing changes
    await cell("第1节", 6).click(); // Saturday: subject, teacher
    await expect(cell("第1节", 6)).toHaveText("生物");
    await cell("第1节", 1).click(); // emptied
    await expect(cell("第1节", 1)).toHaveText("");
    await page.locator("#gridWeek").selectOption("B");
    await expect(cell("第1节", 2)).toHaveText("");
    await cell("第1节", 2).click();
    await expect(cell("第1节", 2)).toHaveText("音乐");
    expect(seen.slice(0, 3)).toEqual(["科目（留空＝清空这一格）", "科目（留空＝清空这一格）", "教师（可留空）"]);

    await page.locator("#schedSaveGrid").click();
    await givePass(page, "3333");
    await expect(toast(page)).toHaveText("课表已保存");
    const body = puts(server, "/api/schedule").at(-1);
    expect(body.pass).toBe("3333");
    expect(body.grid["6"]).toEqual({ 第1节: { s: "生物", t: "杨老师" } });
    expect(body.grid["1"]["第1节"]).toBeUndefined();
    expect(body.grid["1"]["第2节"]).toEqual({ s: "数学", t: "李老师" });
    expect(body.gridB).toEqual({ 2: { 第1节: { s: "音乐", t: "" } } });
  });

  test("swaps: the base by the B-week rule, change, swap and restore with their toasts", async ({ page, openClient, server }) => {
    server.seed({ classes: { "e27-3": { schedule: {
      board: { useWeeks: true, weekAnchor: "2026-09-14" }, // 21 Sep is a B week
      gridB: { 1: { 第1节: { s: "英语", t: "张老师" } } },
      overrides: { "2026-09-22": { 第1节: null } },
    } } } });
    const seen = dialogs(page, ["体育", "吴老师", "不存在", "课间1", "第3节"]);
    await openSched(page, openClient, server);
    await page.locator("#swapDate").fill(MON);
    const sub = (name) => row(page, "swapList", name).first().locator(".sub");
    await expect(row(page, "swapList", "第1节").first().locator(".ttl")).toHaveText("第1节 08:00–08:45");
    await expect(sub("第1节")).toHaveText("英语 · 张老师"); // B week: grid B
    await expect(sub("第2节")).toHaveText("按原课表（空）"); // grid B has no such cell
    await expect(sub("课间1")).toHaveText("按原课表（空）");

    const btn = (name, text) => row(page, "swapList", name).first().getByRole("button", { name: text, exact: true });
    await btn("第2节", "改").click();
    await expect(sub("第2节")).toHaveText("体育 · 吴老师");
    expect(seen.slice(0, 2)).toEqual(["这一节改成什么科目？（留空 = 当天停上）", "教师（可留空）"]);

    await btn("第1节", "互换").click();
    await expect(toast(page)).toHaveText("没有这个节次");
    expect(seen[2]).toMatch(/^与哪一节互换？（可换：课间1、第2节、大课间、第3节、/);
    await btn("大课间", "互换").click();
    await expect(toast(page)).toHaveText("两节当天都没有内容");
    await btn("第1节", "互换").click();
    await expect(sub("第1节")).toHaveText("当天停上");
    await expect(sub("第3节")).toHaveText("英语 · 张老师");
    await btn("第1节", "恢复").click();
    await expect(sub("第1节")).toHaveText("英语 · 张老师");

    // Another date's swaps are kept; an A week shows grid A.
    await page.locator("#swapDate").fill("2026-09-28");
    await expect(sub("第1节")).toHaveText("语文 · 王老师");
    await page.locator("#swapDate").fill("2026-09-22");
    await expect(sub("第1节")).toHaveText("当天停上");

    await page.locator("#schedSaveSwap").click();
    await givePass(page, "3333");
    await expect(toast(page)).toHaveText("临时换课已保存");
    expect(puts(server, "/api/schedule").at(-1).overrides).toEqual({
      "2026-09-22": { 第1节: null },
      [MON]: { 第2节: { s: "体育", t: "吴老师" }, 第3节: { s: "英语", t: "张老师" } },
    });
  });

  test("a failed schedule load refuses the display, grid and swap saves", async ({ page, openClient, server }) => {
    server.failNext({ path: "/api/schedule", method: "GET", mode: "status", status: 502 });
    await openSched(page, openClient, server);
    await expect(page.locator("#schedBody")).toBeVisible();
    await expect(page.locator("#schedErr")).toHaveText("服务器返回了无法识别的内容（HTTP 502）（稍后切回本页会自动重试）");
    for (const id of ["schedSaveBoard", "schedSaveGrid", "schedSaveSwap"]) {
      await page.locator("#" + id).click();
      await expect(toast(page)).toHaveText("课表未载入，无法保存");
    }
    expect(puts(server, "/api/schedule")).toHaveLength(0);
    // The periods part loaded and still saves.
    await expect(page.locator("#schedPerList .row")).toHaveCount(14);
  });

  test("date and time fields keep the width of their text when their box is narrower", async ({ page, openClient, server }) => {
    await openSched(page, openClient, server);
    await expect(page.locator("#schedPerList .row")).toHaveCount(14);
    // Each field's box at 60 px; what its text needs is the same field at
    // its own width beside it.
    const fields = await page.evaluate(() => ["schedAnchor", "schedHideFrom", "schedHideTo", "schedCdDate", "swapDate"].map((id) => {
      const field = document.getElementById(id), box = field.parentNode, was = box.style.cssText;
      field.value = field.type === "date" ? "2026-12-31" : "23:45";
      const free = field.cloneNode(false);
      free.removeAttribute("id");
      free.style.cssText = "width: auto; min-width: 0; flex: none; position: absolute; visibility: hidden";
      box.appendChild(free);
      box.style.width = "60px";
      const out = { id, width: field.getBoundingClientRect().width, need: free.getBoundingClientRect().width };
      free.remove();
      box.style.cssText = was;
      return out;
    }));
    for (const f of fields) expect(f.width, `${f.id}: ${f.width} for ${f.need}`).toBeGreaterThanOrEqual(f.need - 0.5);
  });

  test("the swap date defaults to the local date", async ({ page, openClient, server }) => {
    // 00:30 in Shanghai is still the day before in UTC.
    await page.clock.setFixedTime(new Date("2026-09-21T16:30:00Z"));
    await openSched(page, openClient, server);
    await expect(page.locator("#swapDate")).toHaveValue("2026-09-22");
  });
});

test("server texts inside the tab's own texts are bidi-isolated", async ({ page, openClient, server }) => {
  const rlo = "早读\u202E";
  server.seed({ classes: { "e27-3": { schedule: { periods: [{ name: rlo, start: "07:20", end: "07:50", kind: "class" }], grid: { 1: { [rlo]: { s: "语文\u202E", t: "王老师" } } } } } } });
  await openSched(page, openClient, server);
  await page.locator("#swapDate").fill(MON);
  const r = page.locator("#swapList .row").first();
  await expect(r.locator(".ttl")).toHaveText("\u2068" + rlo + "\u2069 07:20–07:50");
  await expect(r.locator(".sub")).toHaveText("\u2068语文\u202E\u2069 · 王老师");
  await expect(page.locator("#schedGrid tbody th")).toHaveText("\u2068" + rlo + "\u2069 07:20");
});
