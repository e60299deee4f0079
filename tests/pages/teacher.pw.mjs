// Teacher portal against the fake server, in the client (page globals in the
// main frame only, as the shell gives them) and in a plain browser.
import { test, expect } from "./harness/fixtures.mjs";

const PAGE = "app/teacher.html";
const saved = (server, id, extra = {}) => {
  const c = server.state.classes[id];
  const campus = server.state.site.campuses.find((x) => x.id === c.campus);
  return { id, code: c.code, name: c.name, campusName: campus ? campus.name : "", ...extra };
};
const entry = (x) => ({ k: "", t: "", x, r: "", s: null });

// A device that has passed the gate in this session, with these classes.
async function openSession(page, openClient, classes, name = "李明") {
  await page.addInitScript(() => sessionStorage.setItem("hwTeacherOk", "1"));
  return openClient(PAGE, { storage: { hwTeacherClasses: classes, hwTeacherName: name } });
}

test.describe("gate", () => {
  test("first use: the gate verifies code and password, binds the class and signs", async ({ page, server, openClient }) => {
    await openClient(PAGE);
    await expect(page.locator("#gate .sheet")).toBeVisible();
    await expect(page.locator("#gateName")).toBeFocused();
    await page.click("#gateGo");
    await expect(page.locator("#gateErr")).toHaveText("请先填写您的姓名（署名）");
    await page.fill("#gateName", " 王芳 ");
    await page.fill("#gateCode", "246810");
    await page.fill("#gateFirstPass", "9999");
    await page.press("#gateFirstPass", "Enter");
    await expect(page.locator("#gateErr")).toHaveText("编辑密码不正确");
    await expect(page.locator("#gateFirstPass")).toBeFocused();
    expect(await page.evaluate(() => localStorage.getItem("hwTeacherName"))).toBeNull();
    await page.fill("#gateFirstPass", "3333");
    await page.click("#gateGo");
    await expect(page.locator("#gate .sheet")).toBeHidden();
    await expect(page.locator(".toast")).toHaveText("已绑定 东校区 · 高二（3）班");
    await expect(page.locator("#signLine")).toHaveText("王芳 老师");
    await expect(page.locator(".trow .tlabel")).toHaveText(["东校区 · 高二（3）班"]);
    const stored = await page.evaluate(() => [localStorage.getItem("hwTeacherClasses"), localStorage.getItem("hwTeacherName"), sessionStorage.getItem("hwTeacherOk")]);
    expect([JSON.parse(stored[0]), stored[1], stored[2]]).toEqual([[saved(server, "e27-3")], "王芳", "1"]);
    const [verify] = server.requests({ path: "/api/bind/verify", method: "POST" });
    expect(verify.body).toEqual({ code: "246810" });
    expect(verify.headers["x-class-code"]).toBeUndefined();
    // The session flag survives a reload: no gate.
    await page.reload();
    await expect(page.locator(".trow")).toHaveCount(1);
    await expect(page.locator("#gate .sheet")).toBeHidden();
  });

  test("saved classes in a new session: the chosen class's password; the gate ignores Escape and backdrop", async ({ page, server, openClient }) => {
    await openClient(PAGE, { storage: { hwTeacherClasses: [saved(server, "e27-1"), saved(server, "e27-3")], hwTeacherName: "李明" } });
    await expect(page.locator("#gatePass")).toBeFocused();
    await expect(page.locator("#gateClass option")).toHaveText(["东校区 · 高二（1）班", "东校区 · 高二（3）班"]);
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    await expect(page.locator("#gate .sheet")).toBeVisible();
    await page.selectOption("#gateClass", "e27-3");
    await page.click("#gateGo");
    await expect(page.locator("#gateErr")).toHaveText("请输入该班布置密码");
    await page.fill("#gatePass", "1111"); // e27-1's password, not e27-3's
    await page.press("#gatePass", "Enter");
    await expect(page.locator("#gateErr")).toHaveText("编辑密码不正确");
    await page.fill("#gatePass", "3333");
    await page.press("#gatePass", "Enter");
    await expect(page.locator("#gate .sheet")).toBeHidden();
    expect(server.requests({ path: "/api/edit/verify" }).filter((r) => r.method === "POST").map((r) => r.body))
      .toEqual([{ class: "e27-3", pass: "1111" }, { class: "e27-3", pass: "3333" }]);
  });

  test("a network failure gives the button back with 网络异常，请重试", async ({ page, server, openClient }) => {
    await openClient(PAGE);
    server.failNext({ path: "/api/bind/verify", mode: "drop" });
    await page.fill("#gateName", "王芳");
    await page.fill("#gateCode", "246810");
    await page.fill("#gateFirstPass", "3333");
    await page.click("#gateGo");
    await expect(page.locator("#gateErr")).toHaveText("网络异常，请重试");
    await expect(page.locator("#gateGo")).toHaveText("验证并进入");
    await expect(page.locator("#gateGo")).toBeEnabled();
  });
});

test.describe("list", () => {
  test("statuses from today's days: green, amber and red; the figures; X-Actor percent-encoded, no class code", async ({ page, server, openClient, localOrigin }) => {
    const today = server.today();
    server.addHomework("e27-3", today, "数学", [entry("练习册 P12"), entry("订正")]);
    server.addHomework("e27-3", today, "语文", [entry("背诵")]);
    server.addHomework("e27-3", today, "英语", []);
    const classes = [saved(server, "e27-3"), saved(server, "e27-1"), { id: "gone", code: "1", name: "已删除的班", campusName: "" }];
    await openSession(page, openClient, classes, "王芳");
    const status = page.locator(".trow .tstatus");
    await expect(status).toHaveText(["今日已布置 2 科 / 3 项", "今日尚未布置", "状态读取失败"]);
    expect(await status.evaluateAll((e) => e.map((x) => x.getAttribute("data-state")))).toEqual(["done", "todo", "fail"]);
    const colours = await page.locator(".trow .tdot").evaluateAll((e) => e.map((x) => getComputedStyle(x).backgroundColor));
    expect(colours).toEqual(["rgb(52, 199, 89)", "rgb(255, 159, 10)", "rgb(255, 59, 48)"]);
    await expect(page.locator("#figN")).toHaveText("3");
    await expect(page.locator("#figD")).toHaveText("1");
    await expect(page.locator("#figCov")).toHaveText("覆盖 33%");
    await expect(page.locator("#figP")).toHaveText("2");
    await expect(page.locator("#figT")).toHaveText("共 3 项作业");
    await expect(page.locator("#updTime")).toHaveText(/^更新于 \d\d:\d\d$/);
    // Every class is read side by side, so the requests arrive in any order.
    const days = server.requests({ path: "/api/day", method: "GET" });
    expect(days.map((r) => [r.query.class, r.query.date]).sort()).toEqual([["e27-1", today], ["e27-3", today], ["gone", today]]);
    for (const r of days) {
      expect(r.headers["x-actor"]).toBe("%E7%8E%8B%E8%8A%B3");
      expect(r.headers["x-class-code"]).toBeUndefined();
    }
    // The refresh button announces and toasts.
    await page.click("#btnRefresh");
    await expect(page.locator(".toast", { hasText: "已刷新" })).toBeVisible();
    await expect(page.locator("#live")).toHaveText("状态已刷新：今日 1 个班已布置，共 3 个班");
  });

  test("an older status reply never overwrites a newer one", async ({ page, server, openClient, localOrigin }) => {
    await openSession(page, openClient, [saved(server, "e27-3")]);
    await expect(page.locator(".tstatus")).toHaveText("今日尚未布置");
    let answered = 0;
    page.on("response", (r) => { if (r.url().includes("/api/day?")) answered++; });
    server.failNext({ path: "/api/day", mode: "reply", delayMs: 1500, body: { ok: true, day: { subjects: {} } } });
    await page.click("#btnRefresh"); // slow, older
    server.addHomework("e27-3", server.today(), "数学", [entry("订正")]);
    await page.click("#btnRefresh"); // fast, newer
    await expect(page.locator(".tstatus")).toHaveText("今日已布置 1 科 / 1 项");
    await expect.poll(() => answered, { timeout: 10_000 }).toBe(2); // the slow reply is in too
    await expect(page.locator(".tstatus")).toHaveText("今日已布置 1 科 / 1 项");
  });

  test("rows: the code masked behind the eye button; one class has no copy item; removing", async ({ page, server, openClient, localOrigin }) => {
    await openSession(page, openClient, [saved(server, "e27-3")]);
    await expect(page.locator(".tcodev")).toHaveText("••••••");
    const eye = page.getByRole("button", { name: "显示班级码" });
    await eye.click();
    await expect(page.locator(".tcodev")).toHaveText("246810");
    await expect(page.getByRole("button", { name: "隐藏班级码" })).toHaveAttribute("aria-pressed", "true");
    await page.getByRole("button", { name: "更多操作：东校区 · 高二（3）班" }).click();
    await expect(page.locator("#menu [role=menuitem]")).toHaveText(["复制班级码", "移除班级"]);
    await page.getByRole("menuitem", { name: "移除班级" }).click();
    await expect(page.locator(".tconfirm h2")).toHaveText("移除「东校区 · 高二（3）班」？");
    await page.locator(".tconfirm").getByRole("button", { name: "移除" }).click();
    await expect(page.locator("#empty")).toBeVisible();
    await expect(page.locator("#figs")).toBeHidden();
    await expect(page.locator(".toast", { hasText: "已移除 东校区 · 高二（3）班" })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem("hwTeacherClasses"))).toBe("[]");
  });

  test("adding: both verifications before the duplicate check; errors stand under their fields", async ({ page, server, openClient, localOrigin }) => {
    await openSession(page, openClient, [saved(server, "e27-3")]);
    await page.click("#btnAdd");
    await expect(page.locator("#addCode")).toBeFocused();
    await page.fill("#addCode", "246810");
    await page.click("#addGo");
    await expect(page.locator("#addPassErr")).toHaveText("请输入布置密码");
    await expect(page.locator("#addPass")).toHaveAttribute("aria-invalid", "true");
    await expect(page.locator("#addPass")).toBeFocused();
    await page.fill("#addPass", "3");
    await expect(page.locator("#addPassErr")).toBeHidden();
    await page.press("#addPass", "Enter");
    await expect(page.locator("#addPassErr")).toHaveText("编辑密码不正确");
    await page.fill("#addPass", "3333");
    server.clearLog();
    await page.click("#addGo");
    await expect(page.locator("#addCodeErr")).toHaveText("这个班级已经绑定过了");
    expect(server.requests({ method: "POST" }).map((r) => r.path)).toEqual(["/api/bind/verify", "/api/edit/verify"]);
    await page.fill("#addCode", "135791");
    await page.fill("#addPass", "1111");
    await page.click("#addGo");
    await expect(page.locator("#addSheet .sheet")).toBeHidden();
    await expect(page.locator(".trow .tlabel")).toHaveText(["东校区 · 高二（3）班", "东校区 · 高二（1）班"]);
    await expect(page.locator("#live")).toHaveText("已绑定 东校区 · 高二（1）班");
  });

  test("copy of today's homework: per-class results in the toast", async ({ page, server, openClient, localOrigin }) => {
    const today = server.today();
    server.addHomework("e27-3", today, "数学", [entry("练习册 P12"), entry("订正")]);
    const classes = [saved(server, "e27-3"), saved(server, "e27-1"), saved(server, "e27-2", { code: "000000" })];
    await openSession(page, openClient, classes, "王芳");
    await page.getByRole("button", { name: "更多操作：东校区 · 高二（3）班" }).click();
    await page.getByRole("menuitem", { name: "复制今日作业到其他班级" }).click();
    const sheet = page.locator(".tlayer", { hasText: "复制今日作业" });
    await expect(sheet.locator(".tshint")).toHaveText(`把「东校区 · 高二（3）班」${today} 的作业复制到勾选的班级，已存在的条目不会重复添加`);
    await sheet.getByRole("button", { name: "开始复制" }).click();
    await expect(sheet.locator(".terr")).toHaveText("请至少勾选一个班级");
    await expect(sheet.locator("input[type=checkbox]").first()).toBeFocused();
    await sheet.locator("label", { hasText: "高二（1）班" }).click();
    await sheet.locator("label", { hasText: "高二（2）班" }).click();
    await sheet.getByRole("button", { name: "开始复制" }).click();
    await expect(page.locator(".toast.err")).toHaveText("复制完成：新增 2 条，1 个班失败");
    await expect(page.locator(".tlayer")).toHaveCount(3); // the copy sheet is gone from the page
    const [copy] = server.requests({ path: "/api/teacher/copy", method: "POST" });
    expect(copy.body).toEqual({ date: today, from: "e27-3", to: ["e27-1", "e27-2"], codes: { "e27-3": "246810", "e27-1": "135791", "e27-2": "000000" } });
    expect(server.state.classes["e27-1"].days[today].subjects["数学"].actor).toBe("王芳");
    await expect(page.locator(".trow .tstatus").nth(1)).toHaveText("今日已布置 1 科 / 2 项");
  });
});

test.describe("layers and keys", () => {
  test("menus: arrow keys wrap, Home and End, Escape gives focus back to ⋯", async ({ page, server, openClient, localOrigin }) => {
    await openSession(page, openClient, [saved(server, "e27-3"), saved(server, "e27-1")]);
    const more = page.getByRole("button", { name: "更多操作：东校区 · 高二（3）班" });
    await more.click();
    const items = page.locator("#menu [role=menuitem]");
    await expect(items.nth(0)).toBeFocused();
    await page.keyboard.press("ArrowUp");
    await expect(items.nth(2)).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(items.nth(0)).toBeFocused();
    await page.keyboard.press("End");
    await expect(items.nth(2)).toBeFocused();
    await page.keyboard.press("Home");
    await expect(items.nth(0)).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(page.locator("#menu")).toBeHidden();
    await expect(more).toBeFocused();
    // The list bar's menu, and a click elsewhere closes it.
    await page.click("#btnMore");
    await expect(items).toHaveText(["清空本机绑定"]);
    const box = await page.locator("#menu").boundingBox();
    const anchor = await page.locator("#btnMore").boundingBox();
    expect(Math.round(box.x + box.width)).toBe(Math.round(anchor.x + anchor.width));
    expect(Math.round(box.y)).toBe(Math.round(anchor.y + anchor.height + 6));
    await page.mouse.click(5, 400);
    await expect(page.locator("#menu")).toBeHidden();
  });

  test("sheets trap Tab; Escape closes the sheet, answers no in a confirmation, and focus comes back", async ({ page, server, openClient, localOrigin }) => {
    await openSession(page, openClient, [saved(server, "e27-3")]);
    await page.click("#btnSign");
    await expect(page.locator("#signName")).toBeFocused();
    expect(await page.locator("#signName").evaluate((e) => [e.selectionStart, e.selectionEnd])).toEqual([0, 2]);
    for (const [key, want] of [["Tab", "#signCancel"], ["Tab", "#signSave"], ["Tab", "#signName"], ["Shift+Tab", "#signSave"]]) {
      await page.keyboard.press(key);
      await expect(page.locator(want)).toBeFocused();
    }
    await page.keyboard.press("Escape");
    await expect(page.locator("#signSheet .sheet")).toBeHidden();
    await expect(page.locator("#btnSign")).toBeFocused();
    // Empty name refused; a new one stored and announced.
    await page.click("#btnSign");
    await page.fill("#signName", "  ");
    await page.press("#signName", "Enter");
    await expect(page.locator("#signName")).toHaveAttribute("aria-invalid", "true");
    await page.fill("#signName", "赵老师");
    await page.click("#signSave");
    await expect(page.locator("#signLine")).toHaveText("赵老师");
    await expect(page.locator("#live")).toHaveText("署名已更新为 赵老师");
    // A confirmation: 取消 has focus, Tab stays inside, Escape answers no.
    await page.click("#btnMore");
    await page.getByRole("menuitem", { name: "清空本机绑定" }).click();
    const dlg = page.locator(".tconfirm");
    await expect(dlg.getByRole("button", { name: "取消" })).toBeFocused();
    await page.keyboard.press("Tab");
    await expect(dlg.getByRole("button", { name: "清空" })).toBeFocused();
    await page.keyboard.press("Tab");
    await expect(dlg.getByRole("button", { name: "取消" })).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(dlg).toHaveCount(0);
    await expect(page.locator(".trow")).toHaveCount(1);
    await expect(page.locator("#btnMore")).toBeFocused();
    // Yes clears the list, the name and the session flag.
    await page.click("#btnMore");
    await page.getByRole("menuitem", { name: "清空本机绑定" }).click();
    await page.locator(".tconfirm").getByRole("button", { name: "清空" }).click();
    await expect(page.locator("#signLine")).toHaveText("未署名老师");
    expect(await page.evaluate(() => [localStorage.getItem("hwTeacherClasses"), localStorage.getItem("hwTeacherName"), sessionStorage.getItem("hwTeacherOk")]))
      .toEqual(["[]", null, null]);
    await page.click("#btnMore");
    await page.getByRole("menuitem", { name: "清空本机绑定" }).click();
    await expect(page.locator(".toast", { hasText: "本机没有绑定班级" })).toBeVisible();
  });

  test("the editor frame loads the schedule editor, which reaches the server; Escape blanks it", async ({ page, server, openClient, localOrigin }) => {
    await openSession(page, openClient, [saved(server, "e27-3")], "王芳");
    await page.getByRole("button", { name: "课表与作息" }).click();
    await expect(page.locator("#editor")).toBeVisible();
    await expect(page.locator("#edBack")).toBeFocused();
    await expect(page.locator("#edTitle")).toHaveText("课表与作息：东校区 · 高二（3）班");
    await expect(page.locator("#edSub")).toHaveText("本班的课表、上下课时间与提醒（只影响本班）");
    expect(await page.evaluate(() => document.body.classList.contains("teditopen"))).toBe(true);
    const src = await page.locator("#edFrame").getAttribute("src");
    expect(src).toBe("schedule.html?embed=1&class=e27-3&code=246810");
    const frame = page.frameLocator("#edFrame");
    await frame.locator("#gatePass").fill("3333");
    await frame.locator("#gatePass").press("Enter");
    await expect(frame.locator("#stateHint")).toHaveText("本班作息 14 节");
    const inner = page.frames().find((f) => f.url().includes("/app/schedule.html"));
    expect(await inner.evaluate(() => Object.prototype.hasOwnProperty.call(window, "__API_BASE__"))).toBe(false);
    const gets = server.requests({ path: "/api/periods", method: "GET" });
    expect(gets).toHaveLength(1);
    expect([gets[0].headers.origin, gets[0].headers["x-class-code"]]).toEqual([localOrigin.url, "246810"]);
    // Tab stays in the editor layer.
    await page.locator("#edBack").focus();
    await page.keyboard.press("Shift+Tab");
    await expect(page.locator("#edFrame")).toBeFocused();
    await page.locator("#edBack").focus();
    await page.keyboard.press("Escape");
    await expect(page.locator("#editor")).toBeHidden();
    expect(await page.locator("#edFrame").getAttribute("src")).toBe("about:blank");
    expect(await page.evaluate(() => document.body.classList.contains("teditopen"))).toBe(false);
    await expect(page.getByRole("button", { name: "课表与作息" })).toBeFocused();
    // The homework editor's frame address and subtitle.
    await page.getByRole("button", { name: "布置 / 修改" }).click();
    await expect(page.locator("#edSub")).toHaveText("保存后大屏立即更新 · 署名 王芳");
    expect(await page.locator("#edFrame").getAttribute("src")).toBe("admin.html?embed=1&class=e27-3&code=246810");
    await page.click("#edBack");
    await expect(page.locator("#editor")).toBeHidden();
  });
});

test("browser mode: gate, list and status from the site's own origin", async ({ page, server, openBrowser }) => {
  await openBrowser("teacher.html");
  await page.fill("#gateName", "王芳");
  await page.fill("#gateCode", "246810");
  await page.fill("#gateFirstPass", "3333");
  await page.click("#gateGo");
  await expect(page.locator(".tstatus")).toHaveText("今日尚未布置");
  const [day] = server.requests({ path: "/api/day", method: "GET" });
  expect(day.headers.origin).toBeUndefined();
  expect(day.headers["x-actor"]).toBe("%E7%8E%8B%E8%8A%B3");
});
