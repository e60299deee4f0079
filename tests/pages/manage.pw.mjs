// The back office against the fake server: access and the pass phrase,
// overview, classes, signature books, the operation log, the calendar, the
// exports, hostile server texts and failing requests.
import { test, expect } from "./harness/fixtures.mjs";
import { seedManageFixture } from "../fake-server/manage-fixture.mjs";
import { addDays } from "../fake-server/state.mjs";

const PASS = "admin-pass";

// Opens the page with the phrase in this session's storage (or none).
async function openManage(page, openClient, { hash = "", session = PASS, storage } = {}) {
  await openClient(`app/manage.html${hash}`, { storage });
  if (session) {
    await page.evaluate((v) => sessionStorage.setItem("hwAdminToken", v), session);
    await page.reload();
  }
}

const stored = (page) => page.evaluate(() => [sessionStorage.getItem("hwAdminToken"), localStorage.getItem("hwAdminToken")]);
const toasts = (page) => page.locator("#toasts .toast");
const manageRequests = (server, p, method) => server.requests({ path: p, method });

for (const mode of ["client", "browser"]) {
  test(`${mode} mode: a stored phrase opens the fragment's section; an old local copy moves into the session`, async ({ page, server, openClient, openBrowser }) => {
    let shell = null;
    if (mode === "client") shell = await openClient("app/manage.html#classes", { storage: { hwAdminToken: PASS } });
    else await openBrowser("manage.html#classes", { storage: { hwAdminToken: PASS } });
    await expect(page.locator("#sec-classes")).toBeVisible();
    await expect(page.locator("#sec-overview")).toBeHidden();
    await expect(page.locator(".navbtn.on")).toHaveText("班级管理");
    await expect(page.locator("#login")).toBeHidden();
    await expect(page.locator(".crow")).toHaveCount(6);
    await expect(page.locator(".crow").nth(2).locator(".cname")).toHaveText("高二（3）班");
    await expect(page.locator(".crow").nth(2).locator(".cmeta")).toHaveText("东校区 · 2027届3班");
    expect(await stored(page)).toEqual([PASS, null]);
    await expect(page).toHaveTitle("管理后台 · Tessly");

    // The rows tell only of the class list's reply; the overview's requests may still be on their way.
    const reads = () => server.requests({ where: (r) => r.method === "GET" && r.path.startsWith("/api/manage/") });
    await expect.poll(() => reads().map((r) => r.path + (r.query.pageSize ? `?${r.query.page}/${r.query.pageSize}` : "")).sort())
      .toEqual(["/api/manage/classes?1/20", "/api/manage/classes?1/200", "/api/manage/summary", "/api/manage/summary"]);
    expect(reads().every((r) => r.headers["x-hw-admin"] === PASS)).toBe(true);
    // The phrase travels in the header only.
    expect(server.requests().filter((r) => JSON.stringify([r.path, r.query, r.body]).includes(PASS))).toEqual([]);

    const before = await page.evaluate(() => history.length);
    await page.locator(".navbtn", { hasText: "操作日志" }).click();
    await expect(page.locator("#sec-logs")).toBeVisible();
    expect(new URL(page.url()).hash).toBe("#logs");
    expect(await page.evaluate(() => history.length)).toBe(before);
    await expect(page.locator("#logHint")).toHaveText("暂无日志。");

    // The board link opens the board beside the back office.
    if (shell) {
      await page.locator("a.mhome").click();
      expect((await shell.waitForCall("open_client_window")).args).toEqual({ path: "app/index.html" });
    } else {
      const [popup] = await Promise.all([page.waitForEvent("popup"), page.locator("a.mhome").click()]);
      expect(new URL(popup.url()).pathname).toBe("/index.html");
    }
    expect(new URL(page.url()).pathname).toMatch(/manage\.html$/);
  });
}

test("a refused stored phrase: the login layer with its error, an empty field, nothing kept", async ({ page, server, openClient }) => {
  await openManage(page, openClient, { session: "stale-phrase" });
  await expect(page.locator("#login")).toBeVisible();
  await expect(page.locator("#loginErr")).toHaveText("口令错误");
  await expect(page.locator("#loginPass")).toHaveValue("");
  await expect(page.locator("#loginPass")).toBeFocused();
  expect(await stored(page)).toEqual([null, null]);

  // An empty field asks nothing; a wrong phrase is not kept either.
  server.clearLog();
  await page.locator("#btnLogin").click();
  await page.locator("#loginPass").fill("guess");
  await page.locator("#loginPass").press("Enter");
  await expect(toasts(page).filter({ hasText: "口令错误" })).toHaveClass(/err/);
  expect(manageRequests(server, "/api/manage/summary", "GET").map((r) => r.headers["x-hw-admin"])).toEqual(["guess"]);
  await expect(page.locator("#login")).toBeVisible();
  expect(await stored(page)).toEqual([null, null]);

  await page.locator("#loginPass").fill(`  ${PASS} `);
  await page.locator("#btnLogin").click();
  await expect(toasts(page).filter({ hasText: "欢迎使用管理后台" })).toBeVisible();
  await expect(page.locator("#login")).toBeHidden();
  await expect(page.locator(".fig").first()).toContainText("6");
  expect(await stored(page)).toEqual([PASS, null]);
});

test("a later refusal of the phrase relocks the page and keeps what it shows", async ({ page, server, openClient }) => {
  seedManageFixture(server);
  await openManage(page, openClient, { hash: "#classes" });
  await page.locator(".pgbtn", { hasText: /^2$/ }).click();
  await expect(page.locator(".pginfo")).toHaveText("共 240 个班 · 第 2/12 页");
  const rows = await page.locator(".crow .cname").allTextContents();

  server.seed({ site: { adminPass: "changed" } });
  await page.locator(".pgbtn", { hasText: "下一页" }).click();
  await expect(page.locator("#login")).toBeVisible();
  await expect(page.locator("#loginErr")).toBeHidden();
  expect(await page.locator(".crow .cname").allTextContents()).toEqual(rows);
  await expect(page.locator(".pginfo")).toHaveText("共 240 个班 · 第 2/12 页");
  expect(await stored(page)).toEqual([null, null]);

  await page.locator("#loginPass").fill("changed");
  await page.locator("#loginPass").press("Enter");
  await expect(page.locator("#login")).toBeHidden();
  await expect(page.locator(".pginfo")).toHaveText("共 240 个班 · 第 1/12 页");
  expect(await stored(page)).toEqual(["changed", null]);
});

test("overview: figures, the seven charts, and what an empty school shows", async ({ page, server, openClient }) => {
  await openManage(page, openClient);
  await expect(page.locator(".fig .figl")).toHaveText(["班级总数", "今日已布置", "近 7 天活跃班级", "近 30 天作业条目", "已上传课程表", "近 7 天操作"]);
  await expect(page.locator(".fig").first().locator(".fign")).toHaveText("东校 4 · 西校 2");
  await expect(page.locator(".charttitle")).toHaveText(["近 14 天作业量", "科目分布", "布置时段", "年级分布", "最活跃班级", "使用情况", "最近动态"]);
  const chart = (title) => page.locator(".chart", { has: page.locator(".charttitle", { hasText: title }) });
  await expect(chart("近 14 天作业量").locator(".chartempty")).toHaveText("近 14 天还没有布置记录");
  await expect(chart("近 14 天作业量").locator("svg")).toHaveCount(0);
  await expect(chart("布置时段").locator(".chartempty")).toHaveText("暂无数据");
  await expect(chart("科目分布").locator(".chartempty")).toHaveText("暂无数据");
  await expect(chart("最近动态").locator(".chartempty")).toHaveText("暂无操作记录");
  await expect(chart("年级分布").locator(".hlabel")).toHaveText(["2028 届", "2027 届"]);
  await expect(chart("使用情况").locator(".chartnote")).toHaveText("共 6 个班级");
  await expect(page.locator("img.mmotto")).toHaveAttribute("alt", "校训");

  seedManageFixture(server, { schoolToday: true });
  await page.reload();
  const series = chart("近 14 天作业量");
  await expect(series.locator("rect.sbar")).toHaveCount(14);
  const svg = await series.locator("svg").evaluate((s) => ({
    ns: s.namespaceURI, box: s.getAttribute("viewBox"), on: [...s.querySelectorAll("rect.on")].map((r) => r.querySelector("title").textContent),
  }));
  expect(svg.ns).toBe("http://www.w3.org/2000/svg");
  expect(svg.box).toBe("0 0 760 200");
  const today = server.today();
  const [, m, d] = today.split("-").map(Number);
  expect(svg.on).toEqual([expect.stringMatching(new RegExp(`^${m}/${d} · \\d+ 条作业 · \\d+ 个班$`))]);
  await expect(series.locator(".chartfoot")).toHaveText(/^14 天共 \d+ 条 · 日均 \d+\.\d 条$/);
  await expect(chart("布置时段").locator(".vbar.on")).toHaveCount(1);
  await expect(chart("布置时段").locator(".chartfoot")).toHaveText("高峰时段 17:00—18:00");
  await expect(chart("科目分布").locator(".hbar")).toHaveCount(8);
  await expect(chart("最活跃班级").locator(".hfill.on")).toHaveCount(8);
  await expect(chart("使用情况").locator(".chartfoot")).toHaveText(/^近 7 天未布置：东校区 .*等 \d+ 个班$/);
  await expect(chart("最近动态").locator(".rline")).toHaveCount(8);

  // A total that is not a number counts as 0: no NaN, no "undefined".
  server.failNext({ path: "/api/manage/summary", mode: "reply", body: { ok: true, total: "many", todayActive: 3, entriesToday: 4, active7: 2, bound: 1 }, times: 2 });
  await page.reload();
  await expect(page.locator(".fig").first().locator(".figv")).toHaveText("0");
  await expect(page.locator(".fig").nth(1).locator(".fign")).toHaveText("覆盖率 0% · 4 条作业");
  await expect(chart("使用情况").locator(".uval")).toHaveText(["2 / 0", "1 / 0", "0 / 0"]);
  expect(await page.locator("#sec-overview").innerText()).not.toMatch(/NaN|undefined/);
});

test("class pager: 12 pages, page 6 shows 1 … 4 5 6 7 8 … 12", async ({ page, server, openClient }) => {
  seedManageFixture(server);
  await openManage(page, openClient, { hash: "#classes" });
  const items = page.locator("#classPager .pgbtn.num, #classPager .pggap");
  await expect(items).toHaveText(["1", "2", "3", "…", "12"]);
  await expect(page.locator("#classPager .pgbtn").first()).toBeDisabled();
  for (const p of ["3", "5", "6"]) await page.locator("#classPager .pgbtn.num", { hasText: new RegExp(`^${p}$`) }).click();
  await expect(items).toHaveText(["1", "…", "4", "5", "6", "7", "8", "…", "12"]);
  await expect(page.locator("#classPager .pgbtn.on")).toHaveText("6");
  await expect(page.locator(".pginfo")).toHaveText("共 240 个班 · 第 6/12 页");
  await page.locator("#classPager .pgbtn.num", { hasText: /^12$/ }).click();
  await expect(page.locator("#classPager .pgbtn").last()).toBeDisabled();

  // A filter goes back to page 1 and asks with it.
  await page.locator("#fCampus + .uiseg .uiseg-btn", { hasText: "西校区" }).click();
  await page.locator("#fSearch").fill("高二");
  await page.locator("#fSearch").press("Enter");
  await expect(page.locator(".pginfo")).toHaveText("共 40 个班 · 第 1/2 页");
  await expect.poll(() => server.requests({ path: "/api/manage/classes", method: "GET", where: (r) => r.query.pageSize !== "200" }).at(-1).query)
    .toEqual({ page: "1", pageSize: "20", campus: "west", q: "高二" });
  await page.locator("#fSize + .uiseg .uiseg-btn", { hasText: "每页 50" }).click();
  await expect(page.locator("#classPager")).toBeEmpty();
  await expect(page.locator(".crow")).toHaveCount(40);
  await page.locator("#fSearch").fill("no such class");
  await page.locator("#fSearch").press("Enter");
  await expect(page.locator("#classList .empty")).toHaveText("暂无班级，请调整筛选或新增班级。");
});

test("a new class: numbers outside 1..60 refused before any request, then created", async ({ page, server, openClient }) => {
  await openManage(page, openClient, { hash: "#classes" });
  await page.locator("#btnAddClass").click();
  const dlg = page.locator(".mask .dialog");
  await expect(dlg.locator(".dtitle")).toHaveText("新增班级");
  await expect(dlg.locator("select").nth(1).locator("option")).toHaveText(["2028届", "2027届", "2026届"]);
  for (const n of ["0", "61", "12abc", "1.5", "", " "]) {
    await dlg.locator("input").fill(n);
    await dlg.locator("button", { hasText: "新增" }).click();
    await expect(toasts(page).filter({ hasText: "请输入 1-60 的班号" }).last()).toBeVisible();
  }
  expect(manageRequests(server, "/api/manage/class", "PUT")).toEqual([]);
  await expect(dlg).toBeVisible();

  await dlg.locator("input").fill("1");
  await dlg.locator("button", { hasText: "新增" }).click();
  await expect(toasts(page).filter({ hasText: "新增失败：该班级已存在" })).toBeVisible();
  await expect(dlg).toBeVisible();
  await dlg.locator("input").fill(" 5 ");
  await dlg.locator("input").press("Enter");
  await expect(toasts(page).filter({ hasText: /^已新增 高一（5）班，班级码：\d{6}$/ })).toBeVisible();
  await expect(dlg).toHaveCount(0);
  expect(manageRequests(server, "/api/manage/class", "PUT").at(-1).body).toEqual({ campus: "east", cohort: "2028", num: 5 });
  await expect(page.locator(".crow .cname", { hasText: "高一（5）班" })).toBeVisible();

  // Cancel and the backdrop close without asking.
  await page.locator("#btnAddClass").click();
  await page.locator(".mask").click({ position: { x: 5, y: 5 } });
  await expect(page.locator(".mask")).toHaveCount(0);
});

test("class actions: codes, passwords, acknowledgement, copying and deleting", async ({ page, server, openClient }) => {
  await openManage(page, openClient, { hash: "#classes" });
  const row = page.locator(".crow", { has: page.locator(".cname", { hasText: "高二（3）班" }) });
  const act = (name) => row.locator(".cacts button", { hasText: new RegExp(`^${name}$`) });

  await act("复制码").click();
  await expect(toasts(page).filter({ hasText: "已复制 246810" })).toBeVisible();
  await act("换码").click();
  await expect(toasts(page).filter({ hasText: /^已生成新码：\d{6}$/ })).toBeVisible();
  const code = server.state.classes["e27-3"].code;
  await expect(row.locator(".cval").first()).toHaveText(code);

  await act("改码").click();
  const input = page.locator(".mask .dialog input");
  await expect(page.locator(".mask .dtitle")).toHaveText("编辑班级码：高二（3）班");
  await expect(input).toHaveValue(code);
  await expect(input).toHaveAttribute("maxlength", "12");
  await input.fill("ab");
  await input.press("Enter");
  await expect(toasts(page).filter({ hasText: "操作失败：班级码须为 4-12 位数字或字母" })).toHaveClass(/err/);
  await act("改码").click();
  await input.fill("abcd99");
  await page.locator(".mask button", { hasText: "确定" }).click();
  await expect(toasts(page).filter({ hasText: "班级码已更新" })).toBeVisible();
  expect(server.state.classes["e27-3"].code).toBe("abcd99");
  const puts = manageRequests(server, "/api/manage/code", "PUT").length;
  await act("改码").click();
  await page.locator(".mask button", { hasText: "取消" }).click();
  expect(manageRequests(server, "/api/manage/code", "PUT").length).toBe(puts);

  await act("改密码").click();
  await expect(input).toHaveValue("");
  await input.fill("2468");
  await input.press("Enter");
  await expect(toasts(page).filter({ hasText: "布置密码已更新：2468" })).toBeVisible();
  await expect(row.locator(".cval").nth(1)).toHaveText("2468");

  server.state.classes["e27-3"].ackId = 7;
  await act("重置播报").click();
  await expect(toasts(page).filter({ hasText: "已重置播报：大屏将重新播报最近的布置" })).toBeVisible();
  expect(server.state.classes["e27-3"].ackId).toBe(0);
  server.failNext({ path: "/api/manage/ack", mode: "reply", body: { ok: false, error: "x" } });
  await act("重置播报").click();
  await expect(toasts(page).filter({ hasText: /^操作失败$/ })).toBeVisible();

  await act("删除").click();
  await expect(page.locator(".mask .dtitle")).toHaveText("删除班级 高二（3）班？");
  await expect(page.locator(".mask .dsub")).toHaveText("将同时删除该班全部作业数据与上传的课程表，不可恢复。");
  await page.locator(".mask").click({ position: { x: 5, y: 5 } });
  expect(server.state.classes["e27-3"]).toBeTruthy();
  await act("删除").click();
  await page.locator(".mask button", { hasText: "确认删除" }).click();
  await expect(toasts(page).filter({ hasText: "已删除 高二（3）班" })).toBeVisible();
  await expect(row).toHaveCount(0);
  expect(server.state.classes["e27-3"]).toBeUndefined();
});

test("a class's homework of a day and its signature book", async ({ page, server, openClient }) => {
  const today = server.today();
  server.addHomework("e27-3", today, "数学", [{ t: "第三章", x: "P12–P15", r: "写过程" }, { x: "预习 3.2" }]);
  server.addHomework("e27-3", today, "语文", [{ x: "背诵" }]);
  server.seed({ classes: { "e27-3": { reps: [
    { id: 1, role: "数学课代表", name: "李华", active: true, uses: 3, lastUsedAt: "2026-05-11T08:22:17" },
    { id: 2, role: "英语课代表", name: "张三", active: false, uses: 0, lastUsedAt: "" },
  ] } } });
  await openManage(page, openClient, { hash: "#classes" });
  const row = page.locator(".crow", { has: page.locator(".cname", { hasText: "高二（3）班" }) });

  await row.locator("button", { hasText: "查看作业" }).click();
  const dlg = page.locator(".daydlg");
  await expect(dlg.locator(".dtitle")).toHaveText("高二（3）班 · 作业");
  await expect(dlg.locator("input[type=date]")).toHaveValue(today);
  await expect(dlg.locator(".daysubjtitle")).toHaveText(["语文 · 1 项", "数学 · 2 项"]);
  await expect(dlg.locator(".daysubj").nth(1).locator(".dayr")).toHaveText("备注：写过程");
  expect(server.requests({ path: "/api/day", method: "GET" }).at(-1).headers["x-class-code"]).toBeUndefined();
  await dlg.locator(".daysubj", { hasText: "数学" }).locator("button", { hasText: "删除该科当日作业" }).click();
  await expect(dlg.locator(".daysubjtitle")).toHaveText(["语文 · 1 项"]);
  expect(server.requests({ path: "/api/manage/subject", method: "DELETE" }).at(-1).query).toEqual({ class: "e27-3", date: today, subject: "数学" });
  await dlg.locator("input[type=date]").fill(addDays(today, 1));
  await expect(dlg.locator(".empty")).toHaveText("该日暂无作业");
  server.failNext({ path: "/api/day", mode: "reply", body: { ok: false } });
  await dlg.locator("button", { hasText: "查看" }).click();
  await expect(dlg.locator(".empty")).toHaveText("加载失败");
  await dlg.locator("button", { hasText: "关闭" }).click();

  await row.locator("button", { hasText: "课代表" }).click();
  const sheet = page.locator(".booksheet");
  await expect(sheet.locator(".dtitle")).toHaveText("高二（3）班 · 课代表名单");
  await expect(sheet.locator(".bookname")).toHaveText(["李华", "张三已停用"]);
  await expect(sheet.locator(".bookmeta")).toHaveText(["数学课代表 · 使用 3 次 · 最近 05-11 08:22:17", "英语课代表 · 使用 0 次 · 尚未使用"]);
  await expect(sheet.locator(".bookrow.inactive")).toHaveCount(1);
  expect(server.requests({ path: "/api/reps", method: "GET" }).at(-1).query).toEqual({ class: "e27-3", all: "1" });
  await sheet.locator(".bookrow", { hasText: "李华" }).locator("button", { hasText: "停用" }).click();
  await expect(toasts(page).filter({ hasText: "已停用（历史日志不受影响）" })).toBeVisible();
  expect(server.requests({ path: "/api/reps", method: "PUT" }).at(-1).body).toEqual({ class: "e27-3", id: 1, active: false });
  await expect(sheet.locator(".bookrow.inactive")).toHaveCount(2);
  await sheet.locator(".bookrow", { hasText: "张三" }).locator("button", { hasText: "删除" }).click();
  await expect(page.locator(".mask .dialog .dtitle")).toHaveText("从名单中删除「张三（英语课代表）」？历史日志不受影响。");
  await page.locator(".mask .dialog button", { hasText: "确认删除" }).click();
  await expect(toasts(page).filter({ hasText: /^已删除$/ })).toBeVisible();
  await expect(sheet.locator(".bookname")).toHaveText(["李华已停用"]);
  await sheet.locator("button", { hasText: "关闭" }).click();
  await expect(page.locator(".booksheet")).toHaveCount(0);
  expect(server.state.classes["e27-3"].reps.map((r) => r.name)).toEqual(["李华"]);
});

test("operation log: forward twice and back once is page 2; names or ids; refusals", async ({ page, server, openClient }) => {
  const rows = Array.from({ length: 130 }, (_, i) => ({
    id: i + 1, action: "homework.set", classId: "e27-3", status: 200, at: "2026-05-11T08:22:17", ip: "10.0.0.9", actor: "李华", role: "数学课代表", detail: "数学 · 2 条",
  }));
  rows[129] = { id: 130, action: "edit.fail", classId: "gone-9", status: 200, at: "2026-05-11T09:00:00", ip: "", actor: "", role: "", detail: "" };
  rows[128] = { id: 129, action: "manage.auth.fail", classId: "", status: 401, at: "2026-05-11T08:59:00", ip: "10.0.0.1", actor: "", role: "", detail: "口令错误" };
  server.seed({ manage: { logs: rows } });
  await openManage(page, openClient, { hash: "#logs" });
  const items = page.locator("#logList .logrow");
  await expect(page.locator("#logHint")).toHaveText("本页 50 条 · 第 1 页");
  await expect(items.nth(0).locator(".logtitle")).toHaveText("密码校验失败 · gone-9");
  await expect(items.nth(0).locator(".logstate")).toHaveText("被拒绝");
  await expect(items.nth(0).locator(".logmeta")).toHaveText("05-11 09:00:00 · -");
  await expect(items.nth(1).locator(".logtitle")).toHaveText("后台口令错误（失败 401）");
  await expect(items.nth(2).locator(".logtitle")).toHaveText("布置作业 · 高二（3）班");
  await expect(items.nth(2).locator(".logmeta")).toHaveText("05-11 08:22:17 · 10.0.0.9 · 李华（数学课代表） · 数学 · 2 条");
  await expect(items.nth(2).locator(".logstate")).toHaveText("成功");

  const pager = page.locator("#logPager");
  await expect(pager.locator("button", { hasText: "上一页" })).toBeDisabled();
  await pager.locator("button", { hasText: "下一页" }).click();
  await expect(page.locator("#logHint")).toHaveText("本页 50 条 · 第 2 页");
  await pager.locator("button", { hasText: "下一页" }).click();
  await expect(page.locator("#logHint")).toHaveText("本页 30 条 · 第 3 页");
  await expect(pager.locator("button", { hasText: "下一页" })).toHaveCount(0);
  await pager.locator("button", { hasText: "上一页" }).click();
  await expect(page.locator("#logHint")).toHaveText("本页 50 条 · 第 2 页");
  await expect(items.first().locator(".logmeta")).toContainText("10.0.0.9");
  const asked = server.requests({ path: "/api/manage/logs", method: "GET" }).map((r) => r.query.before || "");
  expect(asked).toEqual(["", "81", "31", "81"]);

  // A filter or a search starts again from the first page.
  await page.locator("#logAction + .uichipwrap .uichip", { hasText: "后台操作" }).click();
  await expect(page.locator("#logHint")).toHaveText("本页 1 条 · 第 1 页");
  await page.locator("#logQ").fill(" 10.0.0.1 ");
  await page.locator("#logQ").press("Enter");
  await expect.poll(() => server.requests({ path: "/api/manage/logs", method: "GET" }).at(-1).query)
    .toEqual({ action: "manage", q: "10.0.0.1", limit: "50" });
  server.failNext({ path: "/api/manage/logs", mode: "reply", body: { ok: false, error: "数据库忙" } });
  await page.locator("#btnLogLoad").click();
  await expect(toasts(page).filter({ hasText: "日志读取失败：数据库忙" })).toBeVisible();
  await expect(items).toHaveCount(0);
});

test("log rows drawn before the class names come take the names then; a class beyond the first 200 keeps its id", async ({ page, server, openClient }) => {
  seedManageFixture(server);
  server.seed({ manage: { logs: [
    { id: 1, action: "bind.ok", classId: "w28-40", status: 200, at: "2026-05-11T08:00:00" },
    { id: 2, action: "bind.ok", classId: "e26-1", status: 200, at: "2026-05-11T08:00:00" },
  ] } });
  // The class names are held back until the rows have been drawn with ids.
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route((u) => u.pathname === "/api/manage/classes" && u.searchParams.get("pageSize") === "200",
    async (route) => { await released; await route.continue(); });
  await openManage(page, openClient, { hash: "#logs" });
  await expect(page.locator(".logtitle")).toHaveText(["绑定成功 · e26-1", "绑定成功 · w28-40"]);
  release();
  await expect(page.locator(".logtitle")).toHaveText(["绑定成功 · 高三（1）班", "绑定成功 · w28-40"]);
  await expect(page.locator(".fig").first()).toContainText("240");
});

test("calendar: groups, deleting one, manual ranges", async ({ page, server, openClient }) => {
  const y = new Date().getFullYear();
  const d = (md) => `${y}-${md}`;
  server.seed({ site: {
    calendar: { holidays: [d("10-01"), d("10-02"), d("10-03"), d("10-05"), d("10-07"), `${y + 1}-01-01`], schoolDays: [d("10-04"), d("10-06")] },
    holidayNames: { [d("10-01")]: "国庆节", [d("10-02")]: "国庆节", [d("10-03")]: "国庆节", [d("10-05")]: "中秋", [d("10-06")]: "中秋", [d("10-07")]: "中秋" },
    calendarSources: { [d("10-01")]: "国务院办公厅" },
  } });
  await openManage(page, openClient, { hash: "#calendar" });
  await expect(page.locator("#calYear option")).toHaveText([`${y - 1} 年`, `${y} 年`, `${y + 1} 年`, `${y + 2} 年`]);
  await expect(page.locator("#calYear")).toHaveValue(String(y));
  await expect(page.locator("#calCards .figl")).toHaveText([`${y} 年放假天数`, `${y} 年调休上课`, "已录入年份", `${y + 1} 年安排`]);
  await expect(page.locator("#calCards .figv")).toHaveText(["5", "2", "2", "已同步"]);
  await expect(page.locator("#calHint")).toHaveText(new RegExp(`^今天（${server.today()}）是(上学日|休息日)。`));
  await expect(page.locator("#calListHint")).toHaveText("7 条（放假 5 天 / 调休上课 2 天）");
  await expect(page.locator(".caltitle")).toHaveText(["国庆节 · 放假", "未命名 · 调休上课", "中秋 · 放假", "中秋 · 调休上课", "中秋 · 放假"]);
  await expect(page.locator(".calmeta").first()).toHaveText(`${d("10-01")} ~ ${d("10-03")}（3 天）· 来源：国务院办公厅`);
  await expect(page.locator(".calmeta").nth(1)).toHaveText(d("10-04"));

  await page.locator(".calrow").first().locator("button", { hasText: "删除" }).click();
  await expect(page.locator(".mask .dtitle")).toHaveText("删除这段校历？");
  await expect(page.locator(".mask .dsub")).toHaveText(`国庆节 ${d("10-01")} ~ ${d("10-03")}，共 3 天。删除后这些天会按默认规则（工作日上课、周末休息）重新判定。`);
  await page.locator(".mask button", { hasText: "确认删除" }).click();
  await expect(toasts(page).filter({ hasText: "已删除 3 天" })).toBeVisible();
  await expect(page.locator(".caltitle")).toHaveCount(4);
  expect(server.requests({ path: "/api/manage/calendar", method: "PUT" }).at(-1).body).toEqual({ op: "del", dates: [d("10-01"), d("10-02"), d("10-03")] });

  // Manual ranges: the start is required, an empty end writes the start only.
  await page.locator("#btnRange").click();
  await expect(page.locator("#rgErr")).toHaveText("请选择开始日期");
  await page.locator("#rgFrom").fill(d("11-20"));
  await page.locator("#rgName").fill(" 校庆 ");
  await page.locator("#btnRange").click();
  await expect(toasts(page).filter({ hasText: "已添加 1 天：校庆" })).toBeVisible();
  expect(server.requests({ path: "/api/manage/calendar", method: "PUT" }).at(-1).body).toEqual({ op: "range", from: d("11-20"), to: d("11-20"), name: "校庆", off: true });
  await expect(page.locator("#rgName")).toHaveValue("");
  await expect(page.locator("#rgErr")).toBeHidden();
  await expect(page.locator(".caltitle").last()).toHaveText("校庆 · 放假");
  await page.locator("#rgTo").fill(d("11-01"));
  await page.locator("#rgOff").selectOption("false");
  await page.locator("#btnRange").click();
  await expect(page.locator("#rgErr")).toHaveText("结束日期早于开始日期");

  // Another year shows its own days; the refresh button says so.
  await page.locator("#calYear").selectOption(String(y + 1));
  await expect(page.locator(".caltitle")).toHaveText(["未命名 · 放假"]);
  await page.locator("#btnCalRefresh").click();
  await expect(toasts(page).filter({ hasText: "已刷新" })).toBeVisible();
});

test("statutory sync: 55 days list 40, the button counts 55, all 55 are written; a failed write offers 重试", async ({ page, server, openClient }) => {
  const y = new Date().getFullYear();
  const days = Array.from({ length: 55 }, (_, i) => ({ date: addDays(`${y}-03-01`, i), name: "测试假", off: true }));
  server.seed({
    manage: { statutory: { [y]: days } },
    site: { calendar: { holidays: [`${y}-12-30`], schoolDays: [] }, holidayNames: { [`${y}-12-30`]: "元旦前" } },
  });
  await openManage(page, openClient, { hash: "#calendar" });
  await page.locator("#btnSync").click();
  const preview = page.locator("#syncPreview");
  await expect(preview.locator(".pvtitle")).toHaveText(`同步预览 · ${y} 年`);
  await expect(preview.locator(".chint")).toHaveText("数据源 国务院办公厅通知（内置核对表），共 55 条：新增 55 天，变更 0 天；另有 1 天是本地手工添加或源站已移除，将保留。确认后写入。");
  await expect(preview.locator(".pvline")).toHaveCount(40);
  await expect(preview.locator(".pvline").first()).toHaveText(`${y}-03-01\u3000测试假新增 · 放假`);
  await expect(page.locator("#btnSync")).toHaveText("同步这一年");
  const apply = preview.locator("button");
  await expect(apply).toHaveText("确认写入 55 天");

  server.failNext({ path: "/api/manage/calendar/apply", mode: "status", status: 500 });
  await apply.click();
  await expect(toasts(page).filter({ hasText: "HTTP 500" })).toHaveClass(/err/);
  await expect(apply).toHaveText("重试");
  await expect(apply).toBeEnabled();
  await expect(preview.locator(".pvline")).toHaveCount(40);
  await apply.click();
  await expect(toasts(page).filter({ hasText: "已写入 55 天" })).toBeVisible();
  await expect(page.locator("#syncState")).toHaveText("刚刚同步");
  await expect(preview).toBeEmpty();
  const sent = server.requests({ path: "/api/manage/calendar/apply", method: "PUT" }).at(-1).body.entries;
  expect(sent).toEqual(days);
  expect(sent.some((e) => e.date === `${y}-12-30`)).toBe(false);
  await expect(page.locator("#calCards .figv").first()).toHaveText("56");

  await page.locator("#btnSync").click();
  await expect(preview.locator(".chint")).toHaveText("数据源 国务院办公厅通知（内置核对表），共 55 条，与本地完全一致，无需写入。");
  await expect(page.locator("#syncState")).toHaveText("已是最新");
  server.failNext({ path: "/api/manage/calendar/sync", mode: "reply", body: { ok: false, error: "源站无响应" } });
  await page.locator("#btnSync").click();
  await expect(page.locator("#syncState")).toHaveText("源站无响应");
  await expect(toasts(page).filter({ hasText: "源站无响应" })).toHaveClass(/err/);
  await page.locator("#calYear").selectOption(String(y - 1));
  await expect(page.locator("#syncState")).toHaveText("");
});

test("exports: the file is saved under its name with the phrase in the header; failures say why", async ({ page, server, openClient }) => {
  await page.addInitScript(() => {
    window.__revoked = [];
    const revoke = URL.revokeObjectURL.bind(URL);
    URL.revokeObjectURL = (u) => { window.__revoked.push(u); revoke(u); };
  });
  await openManage(page, openClient, { hash: "#export" });
  await expect(page.locator("#backupDir")).not.toBeEmpty();
  await page.clock.install();
  const [csv] = await Promise.all([page.waitForEvent("download"), page.locator("#btnExportCsv").click()]);
  expect(csv.suggestedFilename()).toBe("班级码列表.csv");
  const text = await new Promise((resolve, reject) => {
    csv.createReadStream().then((s) => { const parts = []; s.on("data", (c) => parts.push(c)); s.on("end", () => resolve(Buffer.concat(parts).toString("utf8"))); s.on("error", reject); }, reject);
  });
  expect(text).toContain("东校区,2027届,高二（3）班,246810,3333,未上传");
  expect(server.requests({ path: "/api/manage/export.csv", method: "GET" }).at(-1).headers["x-hw-admin"]).toBe(PASS);
  expect(await page.evaluate(() => window.__revoked.length)).toBe(0);
  await page.clock.runFor(3000);
  expect(await page.evaluate(() => window.__revoked.length)).toBe(1);
  const [json] = await Promise.all([page.waitForEvent("download"), page.locator("#btnExportJson").click()]);
  expect(json.suggestedFilename()).toBe("作业数据备份.json");

  server.failNext({ path: "/api/manage/export.csv", mode: "status", status: 500 });
  await page.locator("#btnExportCsv").click();
  await expect(toasts(page).filter({ hasText: "导出失败 HTTP 500" })).toHaveClass(/err/);
  server.failNext({ path: "/api/manage/export.json", mode: "drop" });
  await page.locator("#btnExportJson").click();
  await expect(toasts(page).filter({ hasText: "导出失败：网络异常" })).toBeVisible();
  await expect(page.locator("#btnExportCsv")).toBeEnabled();
  await expect(page.locator("#btnExportJson")).toBeEnabled();
});

test("server texts stay text: markup in names, actors, details and calendar names creates nothing", async ({ page, server, openClient }) => {
  const evil = '<img src=x onerror="window.__xss=1">';
  server.seed({
    classes: { "e27-3": { name: evil, reps: [{ id: 1, role: evil, name: evil, active: true, uses: 1, lastUsedAt: "" }] } },
    manage: { logs: [{ id: 1, action: evil, classId: "e27-3", status: 200, at: "2026-05-11T08:00:00", ip: evil, actor: evil, role: evil, detail: evil }] },
    site: { calendar: { holidays: [`${new Date().getFullYear()}-05-01`], schoolDays: [] }, holidayNames: { [`${new Date().getFullYear()}-05-01`]: evil }, calendarSources: {} },
  });
  server.addHomework("e27-3", server.today(), evil, [{ t: evil, x: evil, r: evil }]);
  await openManage(page, openClient);
  await expect(page.locator(".rline .ractor")).toHaveText(evil);
  await expect(page.locator(".rline .rclass")).toHaveText(`东校区 ${evil}`);
  await page.locator(".navbtn", { hasText: "班级管理" }).click();
  await expect(page.locator(".crow .cname", { hasText: evil })).toHaveText(evil);
  const row = page.locator(".crow", { has: page.locator(".cname", { hasText: evil }) });
  await row.locator("button", { hasText: "查看作业" }).click();
  await expect(page.locator(".daysubjtitle")).toHaveText(`${evil} · 1 项`);
  await expect(page.locator(".dayx")).toHaveText(evil);
  await page.locator(".daydlg button", { hasText: "关闭" }).click();
  await row.locator("button", { hasText: "课代表" }).click();
  await expect(page.locator(".bookname")).toHaveText(evil);
  await page.locator(".booksheet button", { hasText: "关闭" }).click();
  await page.locator(".navbtn", { hasText: "操作日志" }).click();
  await expect(page.locator(".logtitle")).toHaveText(`${evil} · ${evil}`);
  await expect(page.locator(".logmeta")).toHaveText(`05-11 08:00:00 · ${evil} · ${evil}（${evil}） · ${evil}`);
  await page.locator(".navbtn", { hasText: "校历" }).click();
  await expect(page.locator(".caltitle")).toHaveText(`${evil} · 放假`);
  expect(await page.evaluate(() => [document.querySelectorAll("img[src=x]").length, window.__xss])).toEqual([0, undefined]);
});

test("a network failure restores every busy button and changes nothing else", async ({ page, server, openClient }) => {
  const y = new Date().getFullYear();
  server.seed({ manage: { statutory: { [y]: [{ date: `${y}-03-02`, name: "A", off: true }] } } });
  await openManage(page, openClient, { session: null });
  server.failNext({ path: "/api/manage/summary", mode: "drop" });
  await page.locator("#loginPass").fill(PASS);
  await page.locator("#btnLogin").click();
  await expect(page.locator("#btnLogin")).toBeEnabled();
  await expect(page.locator("#btnLogin")).toHaveText("进入后台");
  await expect(page.locator("#login")).toBeVisible();
  await expect(toasts(page)).toHaveCount(0);
  expect(await stored(page)).toEqual([null, null]);
  await page.locator("#btnLogin").click();
  await expect(page.locator("#login")).toBeHidden();

  await page.locator(".navbtn", { hasText: "班级管理" }).click();
  await page.locator("#btnAddClass").click();
  server.failNext({ path: "/api/manage/class", method: "PUT", mode: "drop" });
  await page.locator(".mask input").fill("9");
  const add = page.locator(".mask button", { hasText: "新增" });
  await add.click();
  await expect(add).toBeEnabled();
  await expect(page.locator(".mask .dialog")).toBeVisible();
  await page.locator(".mask button", { hasText: "取消" }).click();

  await page.locator(".navbtn", { hasText: "校历" }).click();
  server.failNext({ path: "/api/manage/calendar/sync", mode: "drop" });
  await page.locator("#btnSync").click();
  await expect(page.locator("#btnSync")).toHaveText("同步这一年");
  await expect(page.locator("#btnSync")).toBeEnabled();
  await page.locator("#btnSync").click();
  const apply = page.locator("#syncPreview button");
  await expect(apply).toHaveText("确认写入 1 天");
  server.failNext({ path: "/api/manage/calendar/apply", mode: "drop" });
  await apply.click();
  await expect(apply).toHaveText("重试");
  await expect(apply).toBeEnabled();
  server.failNext({ path: "/api/manage/calendar", method: "PUT", mode: "drop" });
  await page.locator("#rgFrom").fill(`${y}-04-01`);
  await page.locator("#btnRange").click();
  await expect(page.locator("#btnRange")).toBeEnabled();
  await expect(page.locator("#btnRange")).toHaveText("添加这一段");

  await page.locator(".navbtn", { hasText: "导出与备份" }).click();
  server.failNext({ path: "/api/manage/export.csv", mode: "drop" });
  await page.locator("#btnExportCsv").click();
  await expect(page.locator("#btnExportCsv")).toBeEnabled();
  await expect(page.locator("#btnExportCsv")).toHaveText("导出班级码 CSV");
  expect(await page.locator("button:disabled").count()).toBe(0);
});
