// Homework editor against the fake server, in client mode (local origin, page
// globals, page API) and browser mode (the server's own site).
import { test, expect, bindingFor } from "./harness/fixtures.mjs";

const T0 = new Date(2026, 8, 21, 8, 30).getTime(); // Monday 2026-09-21
const DAY = "2026-09-21";
const REPS = [
  { id: 1, role: "语文老师", name: "王芳", active: true, uses: 0 },
  { id: 2, role: "数学课代表", name: "李华", active: true, uses: 0 },
];

// Opens the editor at T0 (page and server clock). device: a bound board
// entry; passed: the gate was passed earlier in this session.
async function openEditor(page, server, fx, { mode = "client", query = "", device = true, passed = true, storage = {}, seed } = {}) {
  server.setClock({ now: T0 });
  server.seed({ classes: { "e27-3": { reps: REPS } } });
  if (seed) seed(server);
  await page.clock.install({ time: T0 });
  if (passed) await page.addInitScript(() => { try { sessionStorage.setItem("hwEditOk:e27-3", "1"); } catch (e) { /* seed page */ } });
  // A teacher's editor signs with the portal's stored name.
  const st = { ...(device ? { hwBindV2: bindingFor(server, "e27-3") } : { hwTeacherName: "周老师" }), ...storage };
  if (mode === "client") return fx.openClient("app/admin.html" + query, { storage: st });
  await fx.openBrowser("admin.html" + query, { storage: st });
  return null;
}
const TEACHER = "?class=e27-3&code=246810&embed=1";

async function ready(page) {
  await expect(page.locator("#subChips .subchip")).toHaveCount(10);
  await expect(page.locator("#panel")).not.toHaveClass(/loading/);
}
const subject = (page, name) => page.locator("#subChips .subchip", { hasText: name }).click();
const kindChip = (page, name) => page.locator("#kinds .chip", { hasText: new RegExp(`^${name}$`) }).click();
const fieldChip = (page, field, label) => page.locator(".fcard").nth(field).getByRole("button", { name: label, exact: true }).click();
const addButton = (page) => page.locator("#builder .addbtn");
const rows = (page) => page.locator("#entryList .entryrow");
async function sign(page, name) {
  const sheet = page.locator(".signsheet");
  await sheet.locator(".signbtn", { hasText: name }).click();
  await expect(sheet).toHaveCount(0);
}
const puts = (server) => server.requests({ path: "/api/subject", method: "PUT" });
const decoded = (r, h) => decodeURIComponent(r.headers[h] ?? "");
async function addFree(page, text) {
  await page.locator(".freeform textarea").fill(text);
  await page.locator(".freeform .addbtn").click();
}

for (const mode of ["client", "browser"]) {
  test(`${mode}: teacher mode with embed=1 opens without gate and header, signed with the stored name`, async ({ page, server, openClient, openBrowser }) => {
    await openEditor(page, server, { openClient, openBrowser }, { mode, query: TEACHER, device: false, passed: false, storage: { hwTeacherName: "周老师" } });
    await ready(page);
    await expect(page.locator(".gatebox")).toHaveCount(0);
    await expect(page.locator(".edhead")).toBeHidden();
    await expect(page.locator(".edfoot")).toBeHidden();
    await expect(page.locator("body")).toHaveClass(/embed/);
    await subject(page, "物理");
    await expect(page.locator("#kinds .chip")).toHaveText(["其他"]);
    await addFree(page, "力学练习一");
    await expect.poll(() => puts(server).length).toBe(1);
    const [put] = puts(server);
    expect(put.headers["x-class-code"]).toBe("246810");
    expect(decoded(put, "x-actor")).toBe("周老师");
    expect(put.headers["x-actor-role"]).toBe("");
    expect(put.headers["cache-control"] ?? "").toBe("no-cache");
    expect(put.body).toEqual({ class: "e27-3", date: DAY, subject: "物理", entries: [{ k: "", t: "", x: "力学练习一", r: "", s: null }] });
    await expect(page.locator(".toast").last()).toHaveText("已保存 ✓");
    await expect(page.locator("#saveHint")).toHaveText(/^已自动保存到 9月21日 星期一 \d\d:\d\d:\d\d$/);
  });

  test(`${mode}: a bound device asks the edit password once per session`, async ({ page, server, openClient, openBrowser }) => {
    await openEditor(page, server, { openClient, openBrowser }, { mode, passed: false });
    const gate = page.locator(".gatebox");
    await expect(gate.locator(".dlgtitle")).toHaveText("进入布置页面");
    await expect(gate.locator(".dlgtext")).toHaveText("东校区 · 高二（3）班：请输入本班布置密码（班主任或课代表持有）");
    await expect(gate.locator(".dlgnote")).toHaveText("本机为教室大屏：布置作业需要署名，进入后请选择或添加课代表 / 老师。");
    const pass = gate.locator("input[type=password]");
    await expect(pass).toBeFocused();
    await gate.getByRole("button", { name: "进入", exact: true }).click();
    await expect(gate.locator(".ederr")).toHaveText("请输入布置密码");
    await pass.fill("1234");
    await pass.press("Enter");
    await expect(gate.locator(".ederr")).toHaveText("编辑密码不正确");
    await expect(pass).toHaveValue("");
    const verify = server.requests({ path: "/api/edit/verify", method: "POST" });
    expect(verify.at(-1).body).toEqual({ class: "e27-3", pass: "1234" });
    expect(decoded(verify.at(-1), "x-actor")).toBe("教室大屏");
    expect(verify.at(-1).headers["x-class-code"]).toBeUndefined();
    expect(server.requests({ path: "/api/day" })).toHaveLength(0);

    await pass.fill("3333");
    await gate.getByRole("button", { name: "进入", exact: true }).click();
    await expect(gate).toHaveCount(0);
    await ready(page);
    expect(await page.evaluate(() => sessionStorage.getItem("hwEditOk:e27-3"))).toBe("1");
    expect(await page.evaluate(() => localStorage.getItem("hwTeacherName"))).toBeNull();

    await page.reload();
    await ready(page);
    await expect(page.locator(".gatebox")).toHaveCount(0);
  });
}

test("header: the board opens beside the editor, the schedule editor is one click away, the gate leads back", async ({ page, server, openClient }) => {
  const shell = await openEditor(page, server, { openClient }, { passed: false });
  await page.locator(".gatebox").getByRole("button", { name: "返回大屏" }).click();
  await expect(page).toHaveURL(/\/app\/index\.html$/);
  await page.addInitScript(() => sessionStorage.setItem("hwEditOk:e27-3", "1"));
  await openClient("app/admin.html");
  await ready(page);
  await expect(page.locator("#headActs .btn")).toHaveText(["课表与作息", "切换班级", "查看大屏 ↗"]);
  await page.getByRole("button", { name: "查看大屏 ↗" }).click();
  await expect.poll(() => shell.calls("open_client_window").map((c) => c.args)).toEqual([{ path: "app/index.html" }]);
  await page.getByRole("button", { name: "课表与作息" }).click();
  await expect(page).toHaveURL(/\/app\/schedule\.html\?class=e27-3&code=246810&embed=1$/);
});

// An unbound device (no stored name either): the binding dialog binds e27-3
// up to its done view; 进入班级 then opens the gate with a name field.
async function bindAnew(page) {
  await page.evaluate(() => localStorage.removeItem("hwBindV2"));
  await page.reload();
  const dlg = page.locator(".bindmask");
  await dlg.locator(".bopt", { hasText: "东校区" }).click();
  await dlg.locator(".bopt", { hasText: "2027届" }).click();
  await dlg.locator(".bnum", { hasText: "3班" }).click();
  await dlg.locator("input.binput").fill("246810");
  await dlg.locator(".bprimary").click();
  const enter = dlg.locator(".bprimary", { hasText: "进入班级" });
  await expect(enter).toBeVisible();
  return enter;
}

test("unbound teacher's device: a name is asked at the gate and signs the saves; one of class and code is not teacher mode", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { query: "?class=e27-3", passed: false });
  const gate = page.locator(".gatebox");
  await expect(gate).toHaveCount(1); // the device's own binding, not the address
  // No binding: the binding dialog first, then the gate with a name field.
  await (await bindAnew(page)).click();
  await expect(gate.locator(".dlgtext")).toHaveText("东校区 · 高二（3）班：请输入本班布置密码（班主任或课代表持有），可在管理后台查看");
  const name = gate.getByPlaceholder("您的姓名");
  await expect(name).toBeFocused();
  await gate.locator("input[type=password]").fill("3333");
  await gate.getByRole("button", { name: "进入", exact: true }).click();
  await expect(gate.locator(".ederr")).toHaveText("请先填写您的姓名（署名）");
  await name.fill("周明");
  await gate.getByRole("button", { name: "进入", exact: true }).click();
  await ready(page);
  expect(await page.evaluate(() => localStorage.getItem("hwTeacherName"))).toBe("周明");
  await subject(page, "化学");
  await addFree(page, "整理笔记");
  await expect.poll(() => puts(server).length).toBe(1);
  expect(decoded(puts(server)[0], "x-actor")).toBe("周明");
  await expect(page.locator(".signsheet")).toHaveCount(0);
});

// The timers are held from before the gate opens until the user has moved
// on, so a focus the gate left for later would land after that move.
test("gate: once the user has moved to the password field, no later timer takes the focus back to the name", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { passed: false });
  const enter = await bindAnew(page);
  await page.clock.pauseAt(T0 + 60_000);
  await enter.click();
  const gate = page.locator(".gatebox");
  const name = gate.getByPlaceholder("您的姓名");
  const pass = gate.locator("input[type=password]");
  await expect(name).toBeFocused();
  await page.keyboard.press("Tab");
  await expect(pass).toBeFocused();
  await page.clock.runFor(5_000);
  await page.keyboard.type("3333");
  await expect(pass).toHaveValue("3333");
  await expect(name).toHaveValue("");
  await expect(pass).toBeFocused();
});

test("the save queue: adds, moves, remarks and deletes go out in order, one after another; only an emptied subject is deleted", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
  await ready(page);
  await subject(page, "物理");
  await addFree(page, "甲");
  await expect(rows(page)).toHaveCount(1);
  await addFree(page, "乙");
  await expect.poll(() => puts(server).length).toBe(2);

  // The next save answers slowly; the changes after it wait their turn.
  server.failNext({ path: "/api/subject", method: "PUT", mode: "delay", delayMs: 700 });
  await rows(page).nth(1).getByRole("button", { name: "上移" }).click();
  await rows(page).nth(0).locator(".remark").fill("明早交");
  await rows(page).nth(0).locator(".remark").press("Tab");
  await rows(page).nth(1).getByRole("button", { name: "删除" }).click();
  await expect.poll(() => puts(server).length).toBe(5);
  const all = puts(server);
  expect(all.map((r) => r.body.entries.map((e) => e.x + (e.r ? "/" + e.r : "")))).toEqual([
    ["甲"], ["甲", "乙"], ["乙", "甲"], ["乙/明早交", "甲"], ["乙/明早交"],
  ]);
  expect(all[3].at - all[2].at).toBeGreaterThanOrEqual(650);
  await expect(page.locator("#saveHint")).toHaveText(/^已自动保存到/);

  await rows(page).nth(0).getByRole("button", { name: "删除" }).click();
  await expect.poll(() => server.requests({ path: "/api/subject", method: "DELETE" }).length).toBe(1);
  const [del] = server.requests({ path: "/api/subject", method: "DELETE" });
  expect(del.query).toEqual({ confirm: "1", class: "e27-3", date: DAY, subject: "物理" });
  await expect(page.locator("#entryList .listnote")).toHaveText("本日该科还没有作业，用上方预设快速添加，或添加自定义条目。");
  expect(server.state.classes["e27-3"].days[DAY].subjects["物理"]).toBeUndefined();

  // Untouched empty subjects and the emptied one now: nothing more is sent.
  await subject(page, "化学");
  await page.locator("#panelHead .clearbtn").click();
  await subject(page, "物理");
  await page.locator("#bNext").click();
  await ready(page);
  await page.locator("#bPrev").click();
  await ready(page);
  expect(server.requests({ path: "/api/subject" }).filter((r) => r.method !== "OPTIONS")).toHaveLength(6);
});

test("a stalled save gives up after 15 s and the queue moves on", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
  await ready(page);
  await subject(page, "物理");
  server.failNext({ path: "/api/subject", method: "PUT", mode: "drop", delayMs: 60_000 });
  await addFree(page, "甲");
  await expect.poll(() => puts(server).length).toBe(1);
  await page.clock.fastForward(14_000);
  await expect(page.locator("#saveHint")).toHaveText("保存中…");
  await page.clock.fastForward(1_500);
  await expect(page.locator(".toast.err", { hasText: "保存失败：网络异常，请重试" })).toHaveCount(1);
  await expect(page.locator("#saveHint")).toHaveText("保存失败（条目保留在本机，请重试）");
  await addFree(page, "乙");
  await expect.poll(() => puts(server).length).toBe(2);
  expect(puts(server)[1].body.entries.map((e) => e.x)).toEqual(["甲", "乙"]);
  await expect(page.locator("#saveHint")).toHaveText(/^已自动保存到/);
});

test("builder: 语文 练习册 lessons 3,1 periods 2,1 adds two entries; editing one replaces it in place", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
  await ready(page);
  await subject(page, "语文");
  await expect(addButton(page)).toHaveText("请在上方选择");
  for (const l of ["3", "1"]) await fieldChip(page, 0, l);
  await expect(addButton(page)).toHaveText("请在上方选择");
  for (const p of ["2", "1"]) await fieldChip(page, 1, p);
  await expect(addButton(page)).toHaveText("添加 2 条到列表");
  await addButton(page).click();
  await expect.poll(() => puts(server).length).toBe(1);
  const sel = { lesson: ["3", "1"], period: ["2", "1"] };
  expect(puts(server)[0].body.entries).toEqual([
    { k: "练习册", t: "", x: "练习册 第1课 第1、2课时", r: "", s: sel },
    { k: "练习册", t: "", x: "练习册 第3课 第1、2课时", r: "", s: sel },
  ]);
  await expect(page.locator(".toast").last()).toHaveText("已保存 2 条 ✓");
  await expect(addButton(page)).toHaveText("请在上方选择");
  await expect(page.locator("#subChips .subchip.on .badge")).toHaveText("2");

  // The remark stays with the first replacement, which carries the source.
  await rows(page).nth(0).locator(".remark").fill("背熟");
  await rows(page).nth(0).locator(".remark").press("Enter");
  await rows(page).nth(0).locator(".remark").blur();
  await expect.poll(() => puts(server).length).toBe(2);
  await rows(page).nth(0).locator(".ex").click();
  await expect(rows(page).nth(0)).toHaveClass(/editing/);
  await expect(rows(page).nth(0).locator(".pencil")).toHaveAttribute("aria-pressed", "true");
  await expect(page.locator(".editbar .editsum")).toHaveText("练习册 · 练习册 第1课 第1、2课时");
  await expect(page.locator(".toast").last()).toHaveText("正在修改：练习册 · 练习册 第1课 第1、2课时　改完点「保存修改」");
  await expect(page.locator(".fcard").nth(0).locator(".chip.on")).toHaveText(["1", "3"]);
  await fieldChip(page, 0, "3");
  await fieldChip(page, 0, "5");
  await fieldChip(page, 0, "6");
  await expect(addButton(page)).toHaveText("保存修改");
  await addButton(page).click();
  await expect.poll(() => puts(server).length).toBe(3);
  const entries = puts(server)[2].body.entries;
  expect(entries.map((e) => [e.x, e.r, e.src])).toEqual([
    ["练习册 第1课 第1、2课时", "背熟", { k: "练习册", t: "", x: "练习册 第1课 第1、2课时" }],
    ["练习册 第5课 第1、2课时", "", null],
    ["练习册 第6课 第1、2课时", "", null],
    ["练习册 第3课 第1、2课时", "", undefined],
  ]);
  await expect(page.locator(".toast").last()).toHaveText("已改为 3 条 ✓");
  await expect(page.locator(".editbar")).toHaveCount(0);
});

test("builder: typed pages, 全文, defaults and the free form; editing a free entry opens the free form", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
  await ready(page);
  await subject(page, "数学");
  await kindChip(page, "导学案");
  const pages = page.locator(".fcard").nth(0).locator("input");
  await expect(pages).toHaveAttribute("placeholder", "输入页码");
  await pages.fill("5-7, 9 07");
  await pages.press("Enter");
  await expect(page.locator(".fcard").nth(0).locator(".chip.on")).toHaveText(["P5", "P6", "P7", "P9"]);
  await expect(addButton(page)).toHaveText("添加 4 条到列表");
  await fieldChip(page, 1, "2");
  await addButton(page).click();
  await expect.poll(() => puts(server).length).toBe(1);
  expect(puts(server)[0].body.entries.map((e) => e.x)).toEqual(["导学案 P5 第2课时", "导学案 P6 第2课时", "导学案 P7 第2课时", "导学案 P9 第2课时"]);

  await subject(page, "英语");
  await kindChip(page, "整理笔记");
  await expect(page.locator(".fcard input")).toHaveValue("抄错题，课内巩固，课外延伸");
  await expect(addButton(page)).toHaveText("添加 1 条到列表");
  await kindChip(page, "听读");
  await expect(addButton(page)).toHaveText("添加 1 条到列表");

  await subject(page, "语文");
  await kindChip(page, "背诵");
  await fieldChip(page, 0, "2");
  await fieldChip(page, 1, "全文");
  await fieldChip(page, 1, "3");
  await expect(page.locator(".fcard").nth(1).locator(".chip.on")).toHaveText(["3"]);
  await fieldChip(page, 1, "全文");
  await page.locator(".fcard").nth(1).locator("input").fill("3");
  await page.locator(".fcard").nth(1).getByRole("button", { name: "添加" }).click();
  await expect(page.locator(".fcard").nth(1).locator(".chip.on")).toHaveText(["全文", "3"]);

  await kindChip(page, "其他");
  await page.locator(".freeform .addbtn").click();
  await expect(page.locator(".toast.err").last()).toHaveText("请填写内容");
  await page.locator(".freeform input").fill("作文");
  await page.locator(".freeform .addbtn").click();
  await expect.poll(() => puts(server).length).toBe(2);
  expect(puts(server)[1].body.entries).toEqual([{ k: "", t: "作文", x: "", r: "", s: null }]);

  // A free entry under a preset subject opens the free form with its texts.
  await kindChip(page, "练习册");
  await rows(page).nth(0).locator(".pencil").click();
  await expect(page.locator("#kinds .chip.on")).toHaveText("其他");
  await expect(page.locator(".freeform input")).toHaveValue("作文");
  await page.locator(".freeform textarea").fill("《我的老师》600 字");
  await page.locator(".freeform .addbtn").click();
  await expect.poll(() => puts(server).length).toBe(3);
  expect(puts(server)[2].body.entries).toEqual([{ k: "", t: "作文", x: "《我的老师》600 字", r: "", s: null, src: { k: "", t: "作文", x: "" } }]);
  // The pencil again cancels an edit.
  await rows(page).nth(0).locator(".pencil").click();
  await rows(page).nth(0).locator(".pencil").click();
  await expect(page.locator(".toast").last()).toHaveText("已取消修改");
  await expect(page.locator(".editbar")).toHaveCount(0);
});

test("changes wait for the day: refused while loading, and a failed load says so", async ({ page, server, openClient }) => {
  server.failNext({ path: "/api/day", mode: "delay", delayMs: 1500 });
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
  await expect(page.locator("#entryList .listnote")).toHaveText("正在读取…");
  await page.locator("#bOrder").click();
  await expect(page.locator(".toast").last()).toHaveText("本日数据尚未加载完成，请稍候 1 秒再试");
  await ready(page);

  server.failNext({ path: "/api/day", mode: "status", status: 502 });
  await page.locator("#bNext").click();
  await expect(page.locator("#entryList .listnote")).toHaveText("本日数据加载失败：服务器返回了无法识别的内容（HTTP 502）（暂不能修改）");
  await expect(page.locator(".toast.err")).toHaveCount(0); // date switches load quietly
  await page.locator("#bPrev").click();
  await ready(page);
});

test("an outdated class code: the prompt asks for the current one and the save goes out once more", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient });
  await ready(page);
  await subject(page, "物理");
  await addFree(page, "预习第二节");
  await sign(page, "李华");
  await expect.poll(() => puts(server).length).toBe(1);

  server.seed({ classes: { "e27-3": { code: "975531" } } });
  await addFree(page, "再练一题");
  const prompt = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "需要最新班级码" }) });
  await expect(prompt.locator(".dlgtext")).toHaveText("东校区 · 高二（3）班：本机保存的班级码已失效，请输入最新班级码以继续保存：");
  await expect(prompt.locator("input")).toHaveAttribute("placeholder", "最新班级码");
  await prompt.locator("input").fill("111111");
  await prompt.locator("input").press("Enter");
  await expect(prompt.locator(".ederr")).toHaveText("班级码不正确");
  await expect(prompt.locator("input")).toHaveValue("");
  await prompt.locator("input").fill("975531");
  await prompt.getByRole("button", { name: "验证并继续" }).click();
  await expect(prompt).toHaveCount(0);
  await expect.poll(() => puts(server).length).toBe(3);
  expect(puts(server).map((r) => r.headers["x-class-code"])).toEqual(["246810", "246810", "975531"]);
  expect(puts(server)[2].body).toEqual(puts(server)[1].body);
  const verify = server.requests({ path: "/api/bind/verify", method: "POST" }).at(-1);
  expect(verify.body).toEqual({ campus: "east", cohort: 2027, num: 3, code: "975531" });
  expect(JSON.parse(await page.evaluate(() => localStorage.getItem("hwBindV2"))).code).toBe("975531");
  await expect(page.locator("#saveHint")).toHaveText(/^已自动保存到/);

  // A second refusal of the repeated request fails it with the server's text.
  server.failNext({ path: "/api/subject", method: "PUT", mode: "reply", body: { ok: false, error: "班级码不正确" }, times: 2 });
  await addFree(page, "第三题");
  await prompt.locator("input").fill("975531");
  await prompt.getByRole("button", { name: "验证并继续" }).click();
  await expect(page.locator(".toast.err", { hasText: "保存失败：班级码不正确" })).toHaveCount(1);
  await expect(page.locator("#saveHint")).toHaveText("保存失败（条目保留在本机，请重试）");
  await expect(rows(page)).toHaveCount(3);

  // Cancelled: the save fails and nothing else is sent.
  server.failNext({ path: "/api/subject", method: "PUT", mode: "reply", body: { ok: false, error: "班级码已更换" } });
  const before = puts(server).length;
  await rows(page).nth(0).getByRole("button", { name: "下移" }).click();
  await prompt.getByRole("button", { name: "取消" }).click();
  await expect(page.locator(".toast.err", { hasText: "保存失败：已取消（班级码未更新，未保存）" })).toHaveCount(1);
  expect(puts(server)).toHaveLength(before + 1);
});

test("an outdated class code at the signature book: the prompt comes first, then the book", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient });
  await ready(page);
  server.seed({ classes: { "e27-3": { code: "975531" } } });
  await subject(page, "物理");
  await addFree(page, "甲");
  const prompt = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "需要最新班级码" }) });
  await prompt.locator("input").fill("975531");
  await prompt.locator("input").press("Enter");
  await sign(page, "李华");
  await expect.poll(() => puts(server).length).toBe(1);
  expect(puts(server)[0].headers["x-class-code"]).toBe("975531");
  const book = server.requests({ path: "/api/reps", method: "GET" });
  expect(book.map((r) => [r.headers["x-class-code"], r.headers["x-actor"]])).toEqual([["246810", undefined], ["975531", undefined]]);
});

test("teacher mode: a new code belongs to the page only, a removed class is reported without a reload", async ({ page, server, openClient }) => {
  const own = { id: "w27-1", name: "高二（1）班", campus: "west", campusName: "西校区", cohort: 2027, num: 1, code: "975310", ts: 1 };
  await recordFetches(page);
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false, storage: { hwBindV2: own } });
  await ready(page);
  server.seed({ classes: { "e27-3": { code: "555555" } } });
  await subject(page, "物理");
  await addFree(page, "甲");
  const prompt = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "需要最新班级码" }) });
  await prompt.locator("input").fill("五五五五五五"); // fetch would refuse it in a header
  await prompt.locator("input").press("Enter");
  await expect(prompt.locator(".ederr")).toHaveText("班级码只能包含英文字母、数字和符号");
  expect(server.requests({ path: "/api/bind/verify" })).toHaveLength(0);
  await prompt.locator("input").fill("975310"); // another class's code
  await prompt.locator("input").press("Enter");
  await expect(prompt.locator(".ederr")).toHaveText("班级码不正确");
  await prompt.locator("input").fill("555555");
  await prompt.locator("input").press("Enter");
  await expect.poll(() => puts(server).length).toBe(2);
  expect(puts(server)[1].headers["x-class-code"]).toBe("555555");
  expect(server.requests({ path: "/api/bind/verify" }).filter((r) => r.method === "POST").at(-1).body).toEqual({ code: "555555" });
  expect(JSON.parse(await page.evaluate(() => localStorage.getItem("hwBindV2")))).toEqual(own);

  const loads = await dayFetches(page);
  server.seed({ classes: { "e27-3": null } });
  await addFree(page, "乙");
  await expect(page.locator(".toast.err", { hasText: "保存失败：班级不存在" })).toHaveCount(1);
  // The failure's handling has made its calls by the time it shows.
  expect(await dayFetches(page)).toBe(loads);
  expect(JSON.parse(await page.evaluate(() => localStorage.getItem("hwBindV2")))).toEqual(own);
});

test("a bound device whose class is gone loses its binding and binds again", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient });
  await ready(page);
  server.seed({ classes: { "e27-3": null } });
  await page.locator("#bNext").click();
  await expect(page.locator(".bindmask")).toHaveCount(1);
  expect(await page.evaluate(() => localStorage.getItem("hwBindV2"))).toBeNull();
});

test("signature book: asked before the first save, fresh for one subject and date for 120 s", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient, }, { storage: { hwBoardSign: "" } });
  await ready(page);
  await subject(page, "物理");
  await addFree(page, "甲");
  const sheet = page.locator(".signsheet");
  await expect(sheet.locator(".dlgtitle")).toHaveText("署名（选用或添加课代表 / 老师）");
  await expect(sheet.locator(".dlgtext")).toHaveText("本次布置需要署名：请选择或添加课代表 / 老师");
  await expect(sheet.locator(".signbtn")).toHaveText(["语文老师王芳", "数学课代表李华"]);
  expect(puts(server)).toHaveLength(0);
  await sign(page, "李华");
  await expect.poll(() => puts(server).length).toBe(1);
  const put = puts(server)[0];
  expect(put.headers["x-actor"]).toBe("%E6%9D%8E%E5%8D%8E");
  expect(put.headers["x-actor-role"]).toBe(encodeURIComponent("数学课代表"));
  expect(server.requests({ path: "/api/reps/use", method: "POST" }).map((r) => r.body)).toEqual([{ class: "e27-3", id: 2 }]);
  expect(server.state.classes["e27-3"].days[DAY].subjects["物理"].actor).toBe("李华");
  expect(JSON.parse(await page.evaluate(() => localStorage.getItem("hwBoardSign:e27-3")))).toEqual({ role: "数学课代表", actor: "李华" });

  await page.clock.fastForward(100_000);
  await addFree(page, "乙");
  await expect.poll(() => puts(server).length).toBe(2);
  await expect(sheet).toHaveCount(0);

  // Another subject asks again; cancelling sends nothing.
  await subject(page, "化学");
  await addFree(page, "丙");
  await expect(sheet).toHaveCount(1);
  await expect(sheet.locator(".signbtn").first()).toHaveClass(/recent/);
  await expect(sheet.locator(".signbtn").first()).toHaveText("数学课代表李华当前");
  await sheet.getByRole("button", { name: "取消" }).click();
  await expect(page.locator("#saveHint")).toHaveText("未署名，未保存");
  expect(puts(server)).toHaveLength(2);

  // 120 s after signing, the same subject asks again.
  await subject(page, "物理");
  await page.clock.fastForward(20_000);
  await rows(page).nth(1).getByRole("button", { name: "上移" }).click();
  await expect(sheet).toHaveCount(1);
  await sign(page, "王芳");
  await expect.poll(() => puts(server).length).toBe(3);
  expect(decoded(puts(server)[2], "x-actor-role")).toBe("语文老师");

  // After a reload the remembered person comes first, tagged 上次.
  await page.reload();
  await ready(page);
  await subject(page, "物理");
  await rows(page).nth(1).getByRole("button", { name: "上移" }).click();
  await expect(sheet.locator(".signbtn")).toHaveText(["语文老师王芳上次", "数学课代表李华"]);
});

test("signature book: a book that could not be read says so and reads again on 重试; only an empty answer says there is no list", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient });
  await ready(page);
  await subject(page, "物理");
  const sheet = page.locator(".signsheet");
  const note = sheet.locator(".listnote");
  const failed = "没能读取本班的课代表名单：";
  const cases = [
    [{ mode: "drop" }, failed + "网络异常，请重试"],
    [{ mode: "nonjson", status: 502 }, failed + "服务器返回了无法识别的内容（HTTP 502）"],
    [{ mode: "reply", status: 500, body: { ok: false, error: "名单服务维护中" } }, failed + "名单服务维护中"],
  ];
  for (const [i, [fault, text]] of cases.entries()) {
    server.failNext({ path: "/api/reps", method: "GET", ...fault });
    await addFree(page, "作业" + i);
    await expect(note).toHaveText(text);
    await sheet.getByRole("button", { name: "重试" }).click();
    await expect(sheet.locator(".signbtn")).toHaveText(["语文老师王芳", "数学课代表李华"]);
    await sheet.getByRole("button", { name: "取消" }).click();
    await expect(sheet).toHaveCount(0);
  }
  server.failNext({ path: "/api/reps", method: "GET", mode: "reply", body: { ok: true, reps: [] } });
  await addFree(page, "作业9");
  await expect(note).toHaveText("本班还没有课代表名单。点「＋ 添加到名单」，选身份、填姓名即可（需要布置密码）。");
  await expect(sheet.getByRole("button", { name: "重试" })).toHaveCount(0);
});

test("signature book: adding a person checks the name, asks the password and signs with the composed role", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { storage: { "hwBoardSign:e27-3": { role: "数学老师", actor: "孙丽" } } });
  await ready(page);
  await subject(page, "物理");
  await addFree(page, "甲");
  const sheet = page.locator(".signsheet");
  await sheet.getByRole("button", { name: "＋ 添加到名单" }).click();
  await expect(sheet.getByRole("button", { name: "收起" })).toBeVisible();
  const form = sheet.locator(".signform");
  // The remembered composed role comes back as its button and subject.
  await expect(form.locator(".chip.on")).toHaveText(["老师", "数学"]);
  await expect(form.getByPlaceholder("姓名")).toHaveValue("孙丽");
  await expect(form.getByPlaceholder("姓名")).toBeFocused();
  const save = form.getByRole("button", { name: "保存并署名" });
  await form.getByRole("button", { name: "自定义" }).click();
  await save.click();
  await expect(sheet.locator(".ederr")).toHaveText("请填写职务名称");
  await expect(form.getByPlaceholder("职务名称")).toBeFocused();
  await form.getByRole("button", { name: "老师" }).click();
  for (const [name, error] of [["", "请填写姓名"], ["孙", "姓名至少 2 个字"], ["无名氏", "请填写真实姓名（不要用测试或占位字样）"]]) {
    await form.getByPlaceholder("姓名").fill(name);
    await save.click();
    await expect(sheet.locator(".ederr")).toHaveText(error);
  }
  expect(server.requests({ path: "/api/reps", method: "POST" })).toHaveLength(0);

  // The password is not in page memory (the gate was passed earlier): asked now.
  await form.getByPlaceholder("姓名").fill("孙丽");
  await save.click();
  const pass = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "添加到名单" }) });
  await expect(pass.locator(".dlgtext")).toHaveText("请输入本班布置密码（班主任或课代表持有）。");
  await pass.getByRole("button", { name: "取消" }).click();
  await expect(save).toBeEnabled();
  expect(server.requests({ path: "/api/reps", method: "POST" })).toHaveLength(0);
  await save.click();
  await pass.locator("input").fill("0000");
  await pass.locator("input").press("Enter");
  await expect(pass.locator(".ederr")).toHaveText("编辑密码不正确");
  await pass.locator("input").fill("3333");
  await pass.getByRole("button", { name: "验证" }).click();
  await expect(sheet).toHaveCount(0);
  expect(server.requests({ path: "/api/reps", method: "POST" }).map((r) => r.body)).toEqual([
    { class: "e27-3", role: "老师", subject: "数学", custom: "", name: "孙丽", pass: "3333" },
  ]);
  await expect.poll(() => puts(server).length).toBe(1);
  expect(decoded(puts(server)[0], "x-actor-role")).toBe("数学老师");
  expect(server.state.classes["e27-3"].reps.at(-1)).toMatchObject({ role: "数学老师", name: "孙丽" });
});

test("schedule sheet: opened by open=sched; file limit, recognition into grid B with detected periods saved first", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, {
    query: "?open=sched",
    seed: (s) => { s.state.classes["e27-3"].schedule.periods = []; },
  });
  const sheet = page.locator(".schedsheet");
  await expect(sheet.locator(".dlgtitle")).toHaveText("课表与作息");
  await expect(sheet.getByRole("tab")).toHaveText(["课表", "上下课时间", "提醒", "临时换课", "显示"]);
  await expect(sheet.getByRole("button", { name: "保存课表" })).toBeVisible();
  // The sheet asks for both side by side; either may reach the server last.
  await expect.poll(() => ["/api/schedule", "/api/periods"].map((path) => server.requests({ path, method: "GET" }).length)).toEqual([1, 1]);
  const get = server.requests({ path: "/api/schedule", method: "GET" })[0];
  expect(get.headers["x-class-code"]).toBe("246810");

  const file = sheet.locator("input[type=file]");
  await file.setInputFiles({ name: "big.csv", mimeType: "text/csv", buffer: Buffer.alloc(4 * 1024 * 1024 + 1, 0x41) });
  await expect(sheet.locator(".ederr")).toHaveText("文件过大（限 4MB）");
  expect(server.requests({ path: "/api/schedule/parse" })).toHaveLength(0);

  await sheet.getByRole("button", { name: "双周" }).click();
  await expect(sheet.locator(".schhint").first()).toHaveText("正在编辑双周课表。开启「显示 → 单双周轮换」后，双周会用它。");
  const csv = "节次,周一,周二,周三\n第1节 08:00-08:40,语文（王老师）,数学,英语\n第2节 08:50-09:30,物理,—,化学\n";
  await file.setInputFiles({ name: "双周.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await expect(page.locator(".toast").last()).toHaveText("《双周.csv》识别到 5 格");
  const parse = server.requests({ path: "/api/schedule/parse", method: "POST" })[0];
  expect(parse.body.name).toBe("双周.csv");
  expect(parse.headers["x-actor"]).toBeUndefined();
  await expect(sheet.locator(".schreport")).toHaveText("识别到 5 格 · 3 天。核对无误后点「保存课表」。");
  await expect(sheet.locator(".schgrid tbody tr")).toHaveCount(2);
  await expect(sheet.locator(".schgrid tbody tr").first().locator("td")).toHaveText(["语文王老师", "数学", "英语", "—", "—", "—", "—"]);

  await sheet.getByRole("button", { name: "保存课表" }).click();
  const pass = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "保存课表" }) });
  await pass.locator("input").fill("3333");
  await pass.locator("input").press("Enter");
  await expect(page.locator(".toast").last()).toHaveText("课表已保存");
  const periodsPut = server.requests({ path: "/api/periods", method: "PUT" });
  const schedPut = server.requests({ path: "/api/schedule", method: "PUT" });
  expect(periodsPut).toHaveLength(1);
  expect(periodsPut[0].seq).toBeLessThan(schedPut[0].seq);
  expect(periodsPut[0].body.periods).toEqual([
    { name: "第1节", start: "08:00", end: "08:40", kind: "class" },
    { name: "第2节", start: "08:50", end: "09:30", kind: "class" },
  ]);
  expect(schedPut[0].body.pass).toBe("3333");
  expect(schedPut[0].body.gridB).toEqual({ 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "物理", t: "" } }, 2: { 第1节: { s: "数学", t: "" } }, 3: { 第1节: { s: "英语", t: "" }, 第2节: { s: "化学", t: "" } } });
  expect(Object.keys(schedPut[0].body.grid)).toEqual(["1", "2", "3", "4", "5"]); // grid A untouched
  expect(decoded(schedPut[0], "x-actor")).toBe("教室大屏");
  const cls = server.state.classes["e27-3"];
  expect(cls.schedule.periods).toHaveLength(2);
  expect(cls.schedule.gridB["3"]["第2节"]).toEqual({ s: "化学", t: "" });

  // A cell edit while 双周 is selected changes grid B only.
  await sheet.locator(".schgrid tbody tr").nth(1).locator(".cellbtn").nth(1).click();
  const cell = page.locator(".cellsheet");
  await expect(cell.locator(".dlgtitle")).toHaveText("周二 · 第2节");
  await expect(cell.getByPlaceholder("科目")).toBeFocused();
  await cell.getByRole("button", { name: "地理" }).click();
  await cell.getByPlaceholder("教师（可留空）").fill(" 黄老师 ");
  await cell.getByRole("button", { name: "确定" }).click();
  await sheet.getByRole("button", { name: "保存课表" }).click();
  await expect.poll(() => server.requests({ path: "/api/schedule", method: "PUT" }).length).toBe(2);
  const second = server.requests({ path: "/api/schedule", method: "PUT" })[1].body;
  expect(second.gridB["2"]).toEqual({ 第1节: { s: "数学", t: "" }, 第2节: { s: "地理", t: "黄老师" } });
  expect(second.grid).toEqual(schedPut[0].body.grid);
  expect(server.requests({ path: "/api/periods", method: "PUT" })).toHaveLength(1);
});

test("schedule sheet: pasted text without a server answer is read locally; the other tabs save their parts", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { query: TEACHER + "&open=sched", device: false });
  const sheet = page.locator(".schedsheet");
  await expect(sheet.locator(".schgrid tbody tr")).toHaveCount(14);
  const paste = sheet.getByPlaceholder("也可以把课表粘贴到这里（含周一到周五的表头）");
  await sheet.getByRole("button", { name: "解析粘贴内容" }).click();
  await expect(sheet.locator(".ederr")).toHaveText("请先粘贴课表内容");
  server.failNext({ path: "/api/schedule/parse", mode: "drop" });
  await paste.fill("\t周一\t周二\n第1节\t语文\t数学");
  await sheet.getByRole("button", { name: "解析粘贴内容" }).click();
  await expect(sheet.locator(".ederr")).toHaveText("没有识别出课表：请确认粘贴内容里有「周一…周五」的表头与「第1节」这样的节次");
  server.failNext({ path: "/api/schedule/parse", mode: "drop" });
  await paste.fill("\t周一\t周二\t周三\n第1节\t语文（王老师）\t—\t生物");
  await sheet.getByRole("button", { name: "解析粘贴内容" }).click();
  await expect(sheet.locator(".ederr")).toBeHidden();
  await expect(sheet.locator(".schgrid tbody tr").first().locator("td")).toHaveText(["语文王老师", "—", "生物", "—", "—", "—", "—"]);

  // Reminders: minutes above 20 are clamped; the save sends the whole set.
  await sheet.getByRole("tab", { name: "提醒" }).click();
  await expect(sheet.getByRole("button", { name: "保存提醒" })).toBeVisible();
  await sheet.getByRole("button", { name: "语音播报" }).click();
  await expect(sheet.getByRole("button", { name: "语音播报" })).toHaveText("已开启");
  await sheet.getByLabel("预备铃提前").fill("35");
  await sheet.getByLabel("预备铃提前").press("Tab");
  await expect(sheet.getByLabel("预备铃提前")).toHaveValue("20");
  await sheet.getByRole("button", { name: "保存提醒" }).click();
  const pass = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "保存提醒设置" }) });
  await pass.locator("input").fill("3333");
  await pass.locator("input").press("Enter");
  await expect(page.locator(".toast").last()).toHaveText("本班提醒设置已保存");
  const remind = server.requests({ path: "/api/periods", method: "PUT" })[0].body.remind;
  expect([remind.before, remind.voice, remind.bellSet]).toEqual([20, true, "synth-a"]);

  // Swaps, through the in-page question: a new subject and teacher, then a cancelled lesson.
  await sheet.getByRole("tab", { name: "临时换课" }).click();
  await sheet.getByLabel("换课日期").fill("2026-09-23");
  await sheet.locator(".swaprow").nth(0).getByRole("button", { name: "改这一节" }).click();
  const ask = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "这一节改成什么科目？（留空 = 当天停上）" }) });
  await ask.locator("input").fill(" 体育 ");
  await ask.getByRole("button", { name: "确定" }).click();
  const who = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "教师（可留空）" }) });
  await who.locator("input").fill("吴老师");
  await who.locator("input").press("Enter");
  await sheet.locator(".swaprow").nth(2).getByRole("button", { name: "改这一节" }).click();
  await ask.getByRole("button", { name: "确定" }).click();
  await expect(sheet.locator(".swapdone")).toHaveText(["已换：第1节 体育 · 吴老师", "已换：第2节 当天停上"]);
  await sheet.locator(".swaprow").nth(0).getByRole("button", { name: "恢复" }).click();
  await sheet.getByRole("button", { name: "保存换课" }).click();
  await expect(page.locator(".toast").last()).toHaveText("临时换课已保存");
  expect(server.requests({ path: "/api/schedule", method: "PUT" }).at(-1).body.overrides).toEqual({ "2026-09-23": { 第2节: null } });

  // Display: choices mark without redrawing; a refusal keeps the edits.
  await sheet.getByRole("tab", { name: "显示" }).click();
  await sheet.getByRole("button", { name: "紧凑" }).click();
  await sheet.getByRole("button", { name: "开启" }).click();
  server.failNext({ path: "/api/schedule", method: "PUT", mode: "reply", body: { ok: false } });
  await sheet.getByRole("button", { name: "保存显示设置" }).click();
  await expect(sheet.locator(".ederr")).toHaveText("保存失败");
  await expect(sheet.getByRole("button", { name: "保存显示设置" })).toBeEnabled();
  await sheet.getByRole("button", { name: "保存显示设置" }).click();
  await expect(page.locator(".toast").last()).toHaveText("显示设置已保存");
  expect(server.state.classes["e27-3"].schedule.board).toMatchObject({ mode: "compact", useWeeks: true });
});

test("dates: tomorrow shows 明天 and the not-today warning; a weekend writes its anchor", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, { query: TEACHER + "&d=2026-09-22", device: false });
  await ready(page);
  await expect(page.locator("#dateIn")).toHaveValue("2026-09-22");
  await expect(page.locator("#dateHint")).toHaveText("星期二 · 明天");
  const warn = page.locator("#notToday");
  await expect(warn.locator(".ntline")).toHaveText("正在编辑 9月22日 星期二 的作业");
  await expect(warn.locator(".ntsecond")).toHaveText("大屏当前显示 9月21日 星期一 的内容");
  await warn.getByRole("button", { name: "查看大屏当前日期" }).click();
  await ready(page);
  await expect(page.locator("#dateIn")).toHaveValue(DAY);
  await expect(warn).toBeHidden();
  await expect(page.locator("#dateHint")).toHaveText("星期一 · 今天");

  // Sunday of an empty weekend: the Saturday record is read and written.
  await page.locator("#dateIn").fill("2026-09-27");
  await ready(page);
  await expect.poll(() => server.requests({ path: "/api/day", method: "GET" }).map((r) => r.query.date).slice(-2))
    .toEqual(["2026-09-27", "2026-09-26"]);
  await expect(warn).toBeHidden();
  const card = page.locator(".periodcard");
  await expect(card.locator(".pctitle")).toHaveText("周末");
  await expect(card.locator(".pcline")).toHaveText("周末作业共 2 天 · 录一次，以下日期都会显示（编辑的是同一条记录）");
  await expect(card.locator(".pcday")).toHaveText(["周六9月26日", "周日9月27日"]);
  await expect(card.locator(".pcday.on")).toHaveText("周六9月26日");
  await subject(page, "物理");
  await addFree(page, "周末练习");
  await expect.poll(() => puts(server).length).toBe(1);
  expect(puts(server)[0].body.date).toBe("2026-09-26");
  await expect(page.locator("#saveHint")).toHaveText(/^已自动保存到 9月27日 星期日 /);
  await expect(page.locator("#dateIn")).toHaveValue("2026-09-27");
  await expect(page.locator("#dateHint")).toHaveText("星期日 · 已登记 1 科");
});

// Every toast shown so far: a paused clock may let one fade before it is read.
async function recordToasts(page) {
  await page.addInitScript(() => {
    window.__toasts = [];
    new MutationObserver((list) => {
      for (const m of list) for (const n of m.addedNodes) if (n.classList && n.classList.contains("toast")) window.__toasts.push(n.textContent);
    }).observe(document, { childList: true, subtree: true });
  });
}
const toastsShown = (page) => page.evaluate(() => window.__toasts);
// The addresses the page fetches, recorded as it calls fetch: a request a
// timer tick makes is there as soon as the tick has run.
// Also the methods of the replies whose body the page has read: it acts on a
// reply in the turn that reads it.
async function recordFetches(page) {
  await page.addInitScript(() => {
    window.__fetched = [];
    window.__read = [];
    const f = window.fetch, text = Response.prototype.text;
    window.fetch = function (input, init) {
      window.__fetched.push(String(input));
      const method = (init && init.method) || "GET";
      return f.apply(this, arguments).then((r) => { r.__method = method; return r; });
    };
    Response.prototype.text = function () {
      return text.call(this).finally(() => { if (this.__method) window.__read.push(this.__method); });
    };
  });
}
const dayFetches = (page) => page.evaluate(() => window.__fetched.filter((u) => u.includes("/api/day?")).length);
const repliesRead = (page, method) => page.evaluate((m) => window.__read.filter((x) => x === m).length, method);

test("following today: the page moves to the new date after midnight", async ({ page, server, openClient }) => {
  await recordToasts(page);
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
  await ready(page);
  await page.clock.pauseAt(T0 + 60_000);
  server.setClock({ now: new Date(2026, 8, 22, 0, 0, 10).getTime() });
  await page.clock.setSystemTime(new Date(2026, 8, 22, 0, 0, 10));
  await page.clock.runFor(30_000);
  await expect(page.locator("#dateIn")).toHaveValue("2026-09-22");
  expect(await toastsShown(page)).toContain("已自动切换到今天 9月22日 星期二");
});

// Following today is the user's choice: the page moves with the server's day
// and the device's, whichever clock turns first, and a jump to the server's
// focus does not end it.
test.describe("following today with the clocks apart", () => {
  const tue = (h, m, s = 0) => new Date(2026, 8, 22, h, m, s).getTime();
  const mon = (h, m, s = 0) => new Date(2026, 8, 21, h, m, s).getTime();
  const dateIn = (page) => page.locator("#dateIn");
  async function clocks(page, server, device, srv) {
    server.setClock({ now: srv });
    await page.clock.setSystemTime(device);
  }

  test("device 90 s ahead: stays on the server's day past the device's midnight, moves at the server's", async ({ page, server, openClient }) => {
    await recordToasts(page);
    await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
    await ready(page);
    await page.clock.pauseAt(T0 + 60_000);
    await clocks(page, server, tue(0, 0, 0), mon(23, 58, 30));
    await page.clock.runFor(30_000);
    await expect.poll(() => server.requests({ path: "/api/day" }).length).toBeGreaterThan(1);
    await expect(dateIn(page)).toHaveValue(DAY);
    await clocks(page, server, tue(0, 2, 0), tue(0, 0, 30));
    await page.clock.runFor(30_000);
    await expect(dateIn(page)).toHaveValue("2026-09-22");
    expect(await toastsShown(page)).toContain("已自动切换到今天 9月22日 星期二");
  });

  test("device 90 s behind: moves at the server's midnight and keeps following", async ({ page, server, openClient }) => {
    await recordToasts(page);
    await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
    await ready(page);
    await page.clock.pauseAt(T0 + 60_000);
    await clocks(page, server, mon(23, 59, 0), tue(0, 0, 30));
    await page.clock.runFor(30_000);
    await expect(dateIn(page)).toHaveValue("2026-09-22");
    expect(await toastsShown(page)).toContain("已自动切换到今天 9月22日 星期二");
    await page.clock.runFor(120_000);
    await expect(dateIn(page)).toHaveValue("2026-09-22");
    server.setClock({ focus: "2026-09-23" });
    await page.clock.runFor(30_000);
    await expect(dateIn(page)).toHaveValue("2026-09-23");
  });

  test("a focus other than the device's date: followed while it lasts and when it moves; ‹ stops, 回到今天 or picking the focus date resumes", async ({ page, server, openClient }) => {
    await recordToasts(page);
    await recordFetches(page);
    await openEditor(page, server, { openClient }, { query: TEACHER, device: false, seed: (s) => s.setClock({ focus: "2026-09-22" }) });
    server.setClock({ focus: "2026-09-22" });
    await expect(dateIn(page)).toHaveValue("2026-09-22");
    await ready(page);
    await page.clock.pauseAt(T0 + 60_000);
    await page.clock.runFor(90_000);
    await expect(dateIn(page)).toHaveValue("2026-09-22");

    server.setClock({ focus: "" });
    await page.clock.runFor(30_000);
    await expect(dateIn(page)).toHaveValue(DAY);
    expect(await toastsShown(page)).toContain("已自动切换到今天 9月21日 星期一");

    await page.locator("#bPrev").click();
    await expect(dateIn(page)).toHaveValue("2026-09-20");
    // Its load is whole first: the 20th lies in a weekend period, whose empty
    // day is asked again at the period's first day once the reply is in.
    await ready(page);
    server.setClock({ focus: "2026-09-22" });
    const asked = await dayFetches(page);
    await page.clock.runFor(30_000);
    // Not following: the tick asks the server nothing, so no reply can move the page.
    expect(await dayFetches(page)).toBe(asked);
    await expect(dateIn(page)).toHaveValue("2026-09-20");
    await page.locator("#bToday").click();
    await expect(dateIn(page)).toHaveValue("2026-09-22");

    // Picking the server's focus date by hand follows today again.
    await dateIn(page).fill("2026-09-20");
    await ready(page);
    await dateIn(page).fill("2026-09-22");
    await ready(page);
    server.setClock({ focus: "" });
    await page.clock.runFor(30_000);
    await expect(dateIn(page)).toHaveValue(DAY);
  });
});

test("a save answered after a date switch does not replace the new date's day", async ({ page, server, openClient }) => {
  server.addHomework("e27-3", "2026-09-22", "化学", [{ x: "明天的化学" }]);
  await recordFetches(page);
  await openEditor(page, server, { openClient }, { query: TEACHER, device: false });
  await ready(page);
  await subject(page, "物理");
  server.failNext({ path: "/api/subject", method: "PUT", mode: "delay", delayMs: 800 });
  await addFree(page, "今天的物理");
  await page.locator("#bNext").click();
  await ready(page);
  await expect(page.locator("#subChips .subchip", { hasText: "化学" }).locator(".badge")).toHaveText("1");
  await expect.poll(() => puts(server).length).toBe(1);
  await expect.poll(() => repliesRead(page, "PUT"), "the save's reply read").toBe(1);
  await expect(page.locator("#subChips .badge")).toHaveCount(1);
  await expect(rows(page)).toHaveCount(0);
  await expect(page.locator("#dateHint")).toHaveText("星期二 · 明天 · 已登记 1 科");
});

test("display order: moves send the whole list; one save at a time, the latest list follows", async ({ page, server, openClient }) => {
  await openEditor(page, server, { openClient }, {
    seed: (s) => { s.state.classes["e27-3"].days[DAY] = { order: ["英语", "美术", "语文"], subjects: {} }; },
  });
  await ready(page);
  await page.locator("#bOrder").click();
  const dlg = page.locator(".orderbox");
  await expect(dlg.locator(".dlgtitle")).toHaveText("大屏展示顺序");
  await expect(dlg.locator(".dlgtext")).toHaveText("只有当天有作业的科目会展示。上移/下移即可调整先后：");
  await expect(dlg.locator(".oname")).toHaveText(["英语", "语文", "数学", "物理", "化学", "生物", "历史", "地理", "政治", "体育"]);
  await expect(dlg.locator(".orderrow").first().getByRole("button", { name: "上移" })).toHaveClass(/off/);
  await dlg.locator(".orderrow").nth(1).getByRole("button", { name: "上移" }).click();
  await sign(page, "王芳");
  await expect.poll(() => server.requests({ path: "/api/order", method: "PUT" }).length).toBe(1);
  let orders = server.requests({ path: "/api/order", method: "PUT" });
  expect(orders[0].body).toEqual({ class: "e27-3", date: DAY, order: ["语文", "英语", "数学", "物理", "化学", "生物", "历史", "地理", "政治", "体育"] });
  expect(decoded(orders[0], "x-actor")).toBe("王芳");
  await expect(page.locator(".toast").last()).toHaveText("展示顺序已保存");

  // Two quick moves: the second shows at once and goes out once the first has answered.
  server.failNext({ path: "/api/order", method: "PUT", mode: "delay", delayMs: 700 });
  await dlg.locator(".orderrow").nth(3).getByRole("button", { name: "上移" }).click();
  await dlg.locator(".orderrow").nth(9).getByRole("button", { name: "上移" }).click();
  await expect(dlg.locator(".oname")).toHaveText(["语文", "英语", "物理", "数学", "化学", "生物", "历史", "地理", "体育", "政治"]);
  await expect.poll(() => server.requests({ path: "/api/order", method: "PUT" }).length).toBe(3);
  orders = server.requests({ path: "/api/order", method: "PUT" });
  expect(orders[1].body.order.slice(2, 4)).toEqual(["物理", "数学"]);
  expect(orders[1].body.order.slice(-2)).toEqual(["政治", "体育"]);
  expect(orders[2].body.order.slice(-2)).toEqual(["体育", "政治"]);
  expect(orders[2].at - orders[1].at).toBeGreaterThanOrEqual(650);
  await expect.poll(() => server.state.classes["e27-3"].days[DAY].order.slice(-2)).toEqual(["体育", "政治"]);
  await dlg.getByRole("button", { name: "完成" }).click();
  await expect(dlg).toHaveCount(0);
});

test("server and user texts stay text", async ({ page, server, openClient }) => {
  const evil = "<img src=x onerror=window.__hit=1>";
  await openEditor(page, server, { openClient }, {
    query: TEACHER, device: false,
    seed: (s) => s.addHomework("e27-3", DAY, "物理", [{ k: evil, t: evil, x: evil, r: evil }], { actor: evil }),
  });
  await ready(page);
  await subject(page, "物理");
  await expect(rows(page).first().locator(".ex")).toHaveText(evil);
  await expect(rows(page).first().locator(".remark")).toHaveValue(evil);
  await page.locator("#notToday").evaluate(() => {});
  expect(await page.evaluate(() => [window.__hit, document.querySelectorAll("#entryList img").length])).toEqual([undefined, 0]);
});
