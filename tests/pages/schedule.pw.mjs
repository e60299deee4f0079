// Schedule editor against the fake server, in the client (page globals in the
// main frame, as the shell gives them) and in a plain browser.
import { test, expect, bindingFor } from "./harness/fixtures.mjs";

const PAGE = "app/schedule.html";
const QUERY = "?class=e27-3&code=246810";

// Answers window.prompt() in order; null cancels.
function answerPrompts(page, answers) {
  const asked = [];
  page.on("dialog", (d) => {
    asked.push(d.message());
    const a = answers.shift();
    if (a === null || a === undefined) d.dismiss(); else d.accept(a);
  });
  return asked;
}

async function enter(page, pass = "3333") {
  await page.fill("#gatePass", pass);
  await page.press("#gatePass", "Enter");
  await expect(page.locator("#app")).toBeVisible();
}

const puts = (server, path) => server.requests({ path, method: "PUT" });
const cell = (page, name) => page.getByRole("button", { name: new RegExp(`^${name}：`) });

test.describe("client mode", () => {
  test("no binding and no class in the address: the gate is disabled with its hint", async ({ page, openClient }) => {
    await openClient(PAGE);
    await expect(page.locator("#gateHint")).toHaveText("这台设备还没有绑定班级：请先在大屏上绑定，或从教师端进来。");
    await expect(page.locator("#gateGo")).toBeDisabled();
  });

  test("a wrong class code: the gate shows the server's text and stays; no text gives the fallback", async ({ page, server, openClient }) => {
    await openClient(PAGE, { storage: { hwBindV2: bindingFor(server, "e27-3", { code: "000000" }) } });
    await page.fill("#gatePass", "3333");
    await page.click("#gateGo");
    await expect(page.locator("#gateErr")).toHaveText("班级码不正确");
    await expect(page.locator("#gate")).toBeVisible();
    server.failNext({ path: "/api/schedule", mode: "reply", body: { ok: false } });
    await page.click("#gateGo");
    await expect(page.locator("#gateErr")).toHaveText("班级码校验未通过");
    const [check] = server.requests({ path: "/api/schedule", method: "GET" });
    expect(check.headers["content-type"]).toBe("application/json");
    expect(check.headers["x-class-code"]).toBe("000000");
  });

  test("the class of the address wins over the device's binding", async ({ page, server, openClient }) => {
    await openClient(PAGE + QUERY + "&embed=1", { storage: { hwBindV2: bindingFor(server, "e27-1") } });
    await expect(page.locator("#className")).toBeHidden();
    await enter(page);
    const gets = server.requests({ method: "GET", where: (r) => r.path === "/api/schedule" || r.path === "/api/periods" });
    // The gate's check, then both reads side by side, in either order.
    expect(gets.map((r) => [r.path, r.query.class, r.headers["x-class-code"]]).sort()).toEqual([
      ["/api/periods", "e27-3", "246810"], ["/api/schedule", "e27-3", "246810"], ["/api/schedule", "e27-3", "246810"],
    ]);
    expect(gets[0].path).toBe("/api/schedule");
    expect(gets.every((r) => r.headers["cache-control"] === "no-cache" || r.headers.pragma === "no-cache")).toBe(true);
    await expect(page.locator("#stateHint")).toHaveText("本班作息 14 节");
  });

  test("a cell edited through the prompts and saved survives a reload", async ({ page, server, openClient }) => {
    const asked = answerPrompts(page, ["地理", " 黄老师 ", "生物 ", null]);
    await openClient(PAGE, { storage: { hwBindV2: bindingFor(server, "e27-3") } });
    await expect(page.locator("#className")).toHaveText("东校区 · 高二（3）班");
    await enter(page);
    await cell(page, "周六 第1节").click();
    await expect(cell(page, "周六 第1节")).toHaveText("地理黄老师");
    // A second edit whose teacher prompt is cancelled keeps an empty teacher.
    await cell(page, "周日 第2节").click();
    expect(asked).toEqual(["科目（留空＝清空这一格）", "教师（可留空）", "科目（留空＝清空这一格）", "教师（可留空）"]);
    await page.click("#btnSave");
    await expect(page.locator(".toast.ok")).toHaveText("课表已保存");
    const [put] = puts(server, "/api/schedule");
    expect(Object.keys(put.body)).toEqual(["class", "grid", "gridB", "pass"]);
    expect(put.body.pass).toBe("3333");
    expect(server.state.classes["e27-3"].schedule.grid["6"]).toEqual({ 第1节: { s: "地理", t: "黄老师" } });
    expect(server.state.classes["e27-3"].schedule.grid["7"]).toEqual({ 第2节: { s: "生物", t: "" } });
    await page.reload();
    await enter(page);
    await expect(cell(page, "周六 第1节")).toHaveText("地理黄老师");
  });

  test("recognition while 双周 is selected fills grid B only", async ({ page, server, openClient }) => {
    const gridA = structuredClone(server.state.classes["e27-3"].schedule.grid);
    await openClient(PAGE + QUERY);
    await enter(page);
    await page.getByRole("button", { name: "双周" }).click();
    await page.fill(".scpaste", "节次\t周一\t周二\t周三\n第1节\t英语（张老师）\t\t数学\n第9节\t语文\t\t");
    await page.click("text=解析");
    await expect(page.locator(".screport")).toHaveText("识别到 2 格，1 行没对上节次");
    await expect(cell(page, "周一 第1节")).toHaveText("英语张老师");
    await page.click("#btnSave");
    await expect(page.locator(".toast.ok")).toHaveText("课表已保存");
    const saved = server.state.classes["e27-3"].schedule;
    expect(saved.gridB).toEqual({ 1: { 第1节: { s: "英语", t: "张老师" } }, 3: { 第1节: { s: "数学", t: "" } } });
    expect(saved.grid).toEqual(gridA);
    await page.getByRole("button", { name: "单周" }).click();
    await expect(cell(page, "周一 第1节")).toHaveText("语文王老师");
  });

  test("periods detected in a file fill only the periods copy of a class without periods", async ({ page, server, openClient }) => {
    server.seed({ classes: { "e27-3": { schedule: { periods: [] } } } });
    const text = "节次,周一,周二,周三\n第1节 08:00-08:45,语文,数学,英语\n第2节 08:55-09:40,物理,,化学\n";
    await openClient(PAGE + QUERY);
    await enter(page);
    await expect(page.locator(".scempty")).toContainText("本班还没有上下课时间");
    await page.setInputFiles("#panelBody input[type=file]", { name: "课表.csv", mimeType: "text/csv", buffer: Buffer.from(text) });
    await expect(page.locator(".screport")).toHaveText("识别到 5 格、2 个节次（已填入作息，保存课表后到「上下课时间」核对）");
    const [parse] = server.requests({ path: "/api/schedule/parse", method: "POST" });
    expect(parse.body.name).toBe("课表.csv");
    expect(parse.body.file).toMatch(/^data:text\/csv;base64,/);
    // The timetable keeps its hint until the periods are saved in their panel.
    await expect(page.locator(".scempty")).toContainText("本班还没有上下课时间");
    await expect(page.locator("#stateHint")).toHaveText("本班还没有作息");
    await page.click("#nav [data-sec=per]");
    await expect(page.locator(".scpname")).toHaveCount(2);
    await expect(page.locator(".scpname").nth(1)).toHaveValue("第2节");
    expect(server.state.classes["e27-3"].schedule.periods).toEqual([]);
    // A spreadsheet gets the server's readable refusal.
    await page.click("#nav [data-sec=kb]");
    await page.setInputFiles("#panelBody input[type=file]", { name: "课表.xlsx", mimeType: "application/octet-stream", buffer: Buffer.from("PK") });
    await expect(page.locator(".screport")).toContainText("Excel");
  });

  test("a load that fails after the gate holds every save until a reload succeeds", async ({ page, server, openClient }) => {
    await openClient(PAGE + QUERY);
    server.failNext({ path: "/api/periods", method: "GET", mode: "drop" });
    await page.fill("#gatePass", "3333");
    await page.click("#gateGo");
    await expect(page.locator("#loadErr")).toBeVisible();
    await expect(page.locator("#loadErrText")).toHaveText("网络不可用");
    await expect(page.locator("#app")).toBeHidden();
    await expect(page.locator("#btnSave")).toBeDisabled();
    await page.click("#btnReload");
    await expect(page.locator("#app")).toBeVisible();
    await expect(page.locator("#loadErr")).toBeHidden();
    await expect(page.locator("#btnSave")).toBeEnabled();
    expect(server.requests({ method: "PUT" })).toHaveLength(0);
  });

  test("periods: duplicate or empty names are refused; fill, add and move rows; the save keeps the grids", async ({ page, server, openClient }) => {
    server.seed({ classes: { "e27-3": { schedule: { periods: [{ name: "第1节", start: "08:00", end: "08:45", kind: "class" }, { name: "第3节", start: "09:00" }] } } } });
    await openClient(PAGE + QUERY);
    await enter(page);
    await page.click("#nav [data-sec=per]");
    await expect(page.locator("#btnSave")).toHaveText("保存作息");
    // A missing end shows 08:40 without changing the row.
    await expect(page.locator(".scperrow").nth(1).locator("input[type=time]").nth(1)).toHaveValue("08:40");
    await page.locator(".scpname").nth(1).fill("第1节");
    await page.click("#btnSave");
    await expect(page.locator(".toast.err")).toHaveText("节次名称重复：第1节");
    await page.locator(".scpname").nth(1).fill(" ");
    await page.click("#btnSave");
    await expect(page.locator(".toast.err")).toHaveText("第 2 行没有名称，请先填写");
    expect(puts(server, "/api/periods")).toHaveLength(0);
    await page.locator(".scpname").nth(1).fill("第2节");
    await page.click("text=＋ 新增一节");
    await expect(page.locator(".scpname").nth(2)).toHaveValue("第3节");
    await page.locator(".scperrow").nth(2).getByRole("button", { name: "上移" }).click();
    await expect.poll(() => page.locator(".scpname").evaluateAll((e) => e.map((x) => x.value))).toEqual(["第1节", "第3节", "第2节"]);
    await page.click("#btnSave");
    await expect(page.locator(".toast.ok")).toHaveText("本班上下课时间已保存");
    expect(puts(server, "/api/periods")[0].body.periods).toEqual([
      { name: "第1节", start: "08:00", end: "08:45", kind: "class" },
      { name: "第3节", start: "08:00", end: "08:40", kind: "class" },
      { name: "第2节", start: "09:00" },
    ]);
    await expect(page.locator("#stateHint")).toHaveText("本班作息 3 节");
    await page.click("#nav [data-sec=kb]");
    await expect(cell(page, "周一 第1节")).toHaveText("语文王老师");
    await page.click("#nav [data-sec=per]");
    await page.click("text=填入常见作息（可改）");
    await expect(page.locator(".scpname")).toHaveCount(14);
  });

  test("a save refused for the password asks for it again and repeats that save; cancelling keeps every panel's edits", async ({ page, server, openClient }) => {
    answerPrompts(page, ["地理", ""]);
    await openClient(PAGE + QUERY);
    await enter(page, "0000");
    await cell(page, "周六 第1节").click();
    await page.click("#nav [data-sec=rem]");
    await page.fill("[data-key=before]", "5");
    await page.click("#nav [data-sec=kb]");
    const ask = page.getByRole("dialog", { name: "需要布置密码" });
    const passField = ask.getByLabel("布置密码");

    await page.click("#btnSave");
    await expect(ask).toContainText("编辑密码不正确");
    await expect(passField).toBeFocused();
    await ask.getByRole("button", { name: "取消" }).click();
    await expect(ask).toHaveCount(0);
    await expect(page.locator(".toast.err")).toHaveText("编辑密码不正确");
    await expect(page.locator("#btnSave")).toHaveText("保存课表");
    await expect(cell(page, "周六 第1节")).toHaveText("地理");
    expect(server.state.classes["e27-3"].schedule.grid["6"]).toBeUndefined();

    // A second wrong password asks once more; the right one saves the same copy.
    await page.click("#btnSave");
    await passField.fill("1111");
    await passField.press("Enter");
    await expect(ask).toContainText("编辑密码不正确");
    await expect(passField).toHaveValue("");
    await passField.fill("3333");
    await passField.press("Enter");
    await expect(page.locator(".toast.ok")).toHaveText("课表已保存");
    await expect(ask).toHaveCount(0);
    const sent = puts(server, "/api/schedule");
    expect(sent.map((r) => r.body.pass)).toEqual(["0000", "0000", "1111", "3333"]);
    expect(sent.every((r) => JSON.stringify(r.body.grid) === JSON.stringify(sent[0].body.grid))).toBe(true);
    expect(server.state.classes["e27-3"].schedule.grid["6"]).toEqual({ 第1节: { s: "地理", t: "" } });

    // The other panel's unsaved edit is still there and saves with the new password.
    await page.click("#nav [data-sec=rem]");
    await expect(page.locator("[data-key=before]")).toHaveValue("5");
    await page.click("#btnSave");
    await expect(page.locator(".toast.ok")).toHaveText("本班提醒设置已保存");
    const [rem] = puts(server, "/api/periods");
    expect([rem.body.pass, rem.body.remind.before]).toEqual(["3333", 5]);
  });

  test("a refusal for anything but the password shows its error and asks nothing", async ({ page, server, openClient }) => {
    await openClient(PAGE + QUERY);
    await enter(page);
    server.failNext({ path: "/api/schedule", method: "PUT", mode: "reply", body: { ok: false, error: "班级码不正确" } });
    await page.click("#btnSave");
    await expect(page.locator(".toast.err")).toHaveText("班级码不正确");
    await expect(page.getByRole("dialog")).toHaveCount(0);
  });

  test("the reminder save sends the whole working copy with the numbers as read", async ({ page, server, openClient }) => {
    const saved = structuredClone(server.state.classes["e27-3"].remind);
    await openClient(PAGE + QUERY);
    await enter(page);
    await page.click("#nav [data-sec=rem]");
    await page.fill("[data-key=before]", "30");
    await page.fill("[data-key=offsetSec]", "300");
    await page.fill("[data-key=newHwSec]", "0");
    await page.fill("[data-key=maskStart]", " 上课啦 ");
    await page.click("[data-key=start]");
    await expect(page.locator("[data-key=start]")).toHaveText("已关闭");
    await expect(page.locator("[data-key=start]")).toBeFocused();
    await page.selectOption("[data-key=bellSet]", "bell-wood");
    await expect(page.locator("[data-key=ttsVoice]")).toHaveValue("");
    await page.click("#btnSave");
    await expect(page.locator(".toast.ok")).toHaveText("本班提醒设置已保存");
    const [put] = puts(server, "/api/periods");
    expect(Object.keys(put.body)).toEqual(["class", "remind", "pass"]);
    expect(put.body).toEqual({
      class: "e27-3", pass: "3333",
      remind: { ...saved, before: 30, offsetSec: 120, newHwSec: 15, maskStart: " 上课啦 ", start: false, bellSet: "bell-wood" },
    });
    expect(put.headers["content-type"]).toBe("application/json");
  });

  test("display: the save keeps board keys the panel does not show", async ({ page, server, openClient }) => {
    server.seed({ classes: { "e27-3": { schedule: { board: { mode: "compact", useWeeks: false, countdown: {} } } } } });
    await openClient(PAGE + QUERY);
    await enter(page);
    await page.click("#nav [data-sec=show]");
    await page.getByRole("button", { name: "开启" }).click();
    await page.getByRole("button", { name: "专注模式" }).click();
    await page.fill(".sccdname", " 中考 ");
    await page.getByLabel("倒计日日期").fill("2027-06-13");
    await page.click("#btnSave");
    await expect(page.locator(".toast.ok")).toHaveText("显示设置已保存");
    expect(server.state.classes["e27-3"].schedule.board).toEqual({
      mode: "compact", useWeeks: true, classShow: "focus", hideFrom: "", hideTo: "", weekAnchor: "", countdown: { name: "中考", date: "2027-06-13" },
    });
  });

  test("swaps: change, exchange with an empty period, restore and save only the overrides", async ({ page, server, openClient }) => {
    const asked = answerPrompts(page, ["课间1", "第9节", "", "化学", "陈老师"]);
    await openClient(PAGE + QUERY);
    await enter(page);
    await page.click("#nav [data-sec=swap]");
    await expect(page.locator(".scdatebar input")).toHaveValue(await page.evaluate(() => UI.toIso(new Date())));
    await page.fill(".scdatebar input", "2026-09-28"); // a Monday
    const row = (name) => page.locator(".scswaprow", { hasText: new RegExp(`^${name}\u3000`) });
    await row("第1节").getByRole("button", { name: "互换" }).click();
    await expect(row("第1节").locator(".scswapstate")).toHaveText("当天停上");
    await expect(row("课间1").locator(".scswapstate")).toHaveText("语文 · 王老师");
    await row("第2节").getByRole("button", { name: "互换" }).click(); // no such period
    await expect(page.locator(".toast.err")).toHaveText("没有这个节次");
    await row("第3节").getByRole("button", { name: "改这一节" }).click();
    await expect(row("第3节").locator(".scswapstate")).toHaveText("当天停上");
    await row("第4节").getByRole("button", { name: "改这一节" }).click();
    await expect(row("第4节").locator(".scswapstate")).toHaveText("化学 · 陈老师");
    await row("第3节").getByRole("button", { name: "恢复" }).click();
    await expect(row("第3节").locator(".scswapstate")).toHaveText("按原课表");
    expect(asked[0]).toMatch(/^与哪一节互换？（可换：第1节以外|^与哪一节互换？（可换：课间1、第2节、/);
    await expect(page.locator(".scswapline")).toHaveText(["已换：第1节 → 当天停上", "已换：课间1 → 语文 · 王老师", "已换：第4节 → 化学 · 陈老师"]);
    await page.click("#btnSave");
    await expect(page.locator(".toast.ok")).toHaveText("临时换课已保存");
    const [put] = puts(server, "/api/schedule");
    expect(put.body).toEqual({
      class: "e27-3", pass: "3333",
      overrides: { "2026-09-28": { 第1节: null, 课间1: { s: "语文", t: "王老师" }, 第4节: { s: "化学", t: "陈老师" } } },
    });
  });

  test("返回布置作业 in a window goes to the full editor of the address's class, never the embedded one", async ({ page, openClient, localOrigin }) => {
    await openClient(PAGE + QUERY + "&embed=1");
    await Promise.all([page.waitForURL(`${localOrigin.url}/app/admin.html${QUERY}`), page.click("#btnBack")]);
  });
});

test("browser mode: the gate, a cell edit and its save on the site's own origin", async ({ page, server, openBrowser }) => {
  answerPrompts(page, ["历史", "赵老师"]);
  await openBrowser("schedule.html", { storage: { hwBindV2: bindingFor(server, "e27-3") } });
  await enter(page);
  await cell(page, "周六 第2节").click();
  await page.click("#btnSave");
  await expect(page.locator(".toast.ok")).toHaveText("课表已保存");
  const [put] = puts(server, "/api/schedule");
  expect(put.headers.origin).toBe(server.url);
  expect(server.state.classes["e27-3"].schedule.grid["6"]).toEqual({ 第2节: { s: "历史", t: "赵老师" } });
});
