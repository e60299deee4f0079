// Faults met in daily use of the editors and the teacher portal, and how
// every page reports a server that answers with something other than JSON.
import { test, expect, bindingFor } from "./harness/fixtures.mjs";

const T0 = new Date(2026, 8, 21, 8, 30).getTime(); // Monday 2026-09-21
const puts = (server) => server.requests({ path: "/api/subject", method: "PUT" });
const decoded = (r, h) => decodeURIComponent(r.headers[h] ?? "");

async function ready(page) {
  await expect(page.locator("#subChips .subchip")).toHaveCount(10);
  await expect(page.locator("#panel")).not.toHaveClass(/loading/);
}
async function addFree(page, subject, text) {
  await page.locator("#subChips .subchip", { hasText: subject }).click();
  await page.locator("#kinds .chip", { hasText: /^其他$/ }).click();
  await page.locator(".freeform textarea").fill(text);
  await page.locator(".freeform .addbtn").click();
}

test.describe("返回布置作业 from the schedule editor", () => {
  test("a board's editor comes back as the board's editor: header, and a signature before the save", async ({ page, server, openClient }) => {
    server.setClock({ now: T0 });
    server.seed({ classes: { "e27-3": { reps: [{ id: 1, role: "数学课代表", name: "李华", active: true, uses: 0 }] } } });
    await page.clock.install({ time: T0 });
    await page.addInitScript(() => sessionStorage.setItem("hwEditOk:e27-3", "1"));
    await openClient("app/admin.html", { storage: { hwBindV2: bindingFor(server, "e27-3") } });
    await ready(page);
    await page.getByRole("button", { name: "课表与作息" }).click();
    await expect(page).toHaveURL(/\/app\/schedule\.html\?/);
    await page.click("#btnBack");
    await expect(page).toHaveURL(/\/app\/admin\.html$/);
    await ready(page);
    await expect(page.locator("body")).not.toHaveClass(/embed/);
    await expect(page.locator(".edhead")).toBeVisible();
    await addFree(page, "物理", "力学练习一");
    // The signing rules of the board: the book is asked, nothing goes out unsigned.
    const sheet = page.locator(".signsheet");
    await sheet.locator(".signbtn", { hasText: "李华" }).click();
    await expect.poll(() => puts(server).length).toBe(1);
    expect(decoded(puts(server)[0], "x-actor")).toBe("李华");
    expect(decoded(puts(server)[0], "x-actor-role")).toBe("数学课代表");
  });

  test("in the teacher portal's frame it stays the embedded editor", async ({ page, server, openClient }) => {
    await page.addInitScript(() => sessionStorage.setItem("hwTeacherOk", "1"));
    const c = server.state.classes["e27-3"];
    await openClient("app/teacher.html", { storage: { hwTeacherClasses: [{ id: "e27-3", code: c.code, name: c.name, campusName: "东校区" }], hwTeacherName: "李明" } });
    await page.locator(".trow").getByRole("button", { name: "课表与作息" }).click();
    const frame = page.frameLocator("#edFrame");
    await frame.locator("#btnBack").click();
    await expect.poll(() => page.locator("#edFrame").evaluate((f) => f.contentWindow.location.search)).toBe("?embed=1&class=e27-3&code=246810");
    await expect(frame.locator("body")).toHaveClass(/embed/);
  });

  test("a teacher's editor with no stored name asks for one before it saves; cancelling saves nothing", async ({ page, server, openClient }) => {
    server.setClock({ now: T0 });
    await page.clock.install({ time: T0 });
    await openClient("app/admin.html?class=e27-3&code=246810");
    await ready(page);
    await addFree(page, "化学", "整理笔记");
    const dlg = page.locator(".dialog", { hasText: "署名" });
    await dlg.getByRole("button", { name: "取消" }).click();
    await expect(page.locator("#saveHint")).toHaveText("未署名，未保存");
    expect(puts(server)).toHaveLength(0);
    await addFree(page, "化学", "预习下一节");
    await dlg.locator("input").fill(" 周明 ");
    await dlg.getByRole("button", { name: "确定" }).click();
    await expect.poll(() => puts(server).length).toBe(1);
    expect(decoded(puts(server)[0], "x-actor")).toBe("周明");
    expect(await page.evaluate(() => localStorage.getItem("hwTeacherName"))).toBe("周明");
  });
});

test.describe("typed values that go into request headers", () => {
  test("back office: a pass phrase outside Latin-1 is refused in words and never sent", async ({ page, server, openClient }) => {
    await openClient("app/manage.html");
    await page.fill("#loginPass", "校长口令");
    await page.press("#loginPass", "Enter");
    await expect(page.locator("#loginErr")).toHaveText("口令只能包含英文字母、数字和符号");
    await expect(page.locator("#loginErr")).toBeVisible();
    expect(server.requests({ where: (r) => r.path.startsWith("/api/manage/") })).toHaveLength(0);
    // A valid phrase still goes out as typed.
    await page.fill("#loginPass", "admin-pass");
    await page.press("#loginPass", "Enter");
    await expect(page.locator("#login")).toBeHidden();
    expect(server.requests({ path: "/api/manage/summary", method: "GET" })[0].headers["x-hw-admin"]).toBe("admin-pass");
  });

  test("back office: such a phrase kept from an earlier visit opens the login with the same words", async ({ page, server, openClient }) => {
    await openClient("app/manage.html");
    await page.evaluate(() => sessionStorage.setItem("hwAdminToken", "校长口令"));
    await page.reload();
    await expect(page.locator("#loginErr")).toHaveText("口令只能包含英文字母、数字和符号");
    expect(server.requests({ where: (r) => r.path.startsWith("/api/manage/") })).toHaveLength(0);
  });

  test("class codes: the binding dialog, the portal and the editors' addresses say what is wrong", async ({ page, server, openClient }) => {
    await openClient("app/index.html");
    const dlg = page.locator(".bindmask");
    await dlg.locator(".bopt", { hasText: "东校区" }).click();
    await dlg.locator(".bopt", { hasText: "2027届" }).click();
    await dlg.locator(".bnum", { hasText: "3班" }).click();
    await dlg.locator("input.binput").fill("二四六八");
    await dlg.locator(".bprimary").click();
    await expect(dlg).toContainText("班级码只能包含英文字母、数字和符号");
    expect(server.requests({ path: "/api/bind/verify" })).toHaveLength(0);

    await openClient("app/teacher.html");
    await page.fill("#gateName", "王芳");
    await page.fill("#gateCode", "二四六八");
    await page.fill("#gateFirstPass", "3333");
    await page.click("#gateGo");
    await expect(page.locator("#gateErr")).toHaveText("班级码只能包含英文字母、数字和符号");
    expect(server.requests({ path: "/api/bind/verify" })).toHaveLength(0);

    await openClient("app/schedule.html?class=e27-3&code=" + encodeURIComponent("二四六八"));
    await page.fill("#gatePass", "3333");
    await page.press("#gatePass", "Enter");
    await expect(page.locator("#gateErr")).toHaveText("班级码只能包含英文字母、数字和符号");
    expect(server.requests({ path: "/api/schedule" })).toHaveLength(0);

    await openClient("app/admin.html?class=e27-3&code=" + encodeURIComponent("二四六八"));
    await expect(page.locator("#entryList .listnote")).toHaveText("本日数据加载失败：班级码只能包含英文字母、数字和符号（暂不能修改）");
    expect(server.requests({ path: "/api/day" })).toHaveLength(0);
  });
});

test.describe("teacher portal", () => {
  test("refresh with no classes still shows when it was refreshed", async ({ page, openClient }) => {
    await page.addInitScript(() => sessionStorage.setItem("hwTeacherOk", "1"));
    await openClient("app/teacher.html", { storage: { hwTeacherName: "张老师" } });
    await expect(page.locator("#signLine")).toHaveText("张老师");
    await page.click("#btnRefresh");
    await expect(page.locator("#updTime")).toHaveText(/^更新于 \d\d:\d\d$/);
  });

  test("Escape inside the framed editor closes the editor view as it does outside", async ({ page, server, openClient }) => {
    await page.addInitScript(() => sessionStorage.setItem("hwTeacherOk", "1"));
    const c = server.state.classes["e27-3"];
    await openClient("app/teacher.html", { storage: { hwTeacherClasses: [{ id: "e27-3", code: c.code, name: c.name, campusName: "东校区" }], hwTeacherName: "李明" } });
    await page.locator(".trow").getByRole("button", { name: "课表与作息" }).click();
    const frame = page.frameLocator("#edFrame");
    await frame.locator("#gatePass").click();
    await page.keyboard.press("Escape");
    await expect(page.locator("body")).not.toHaveClass(/teditopen/);
    await expect(page.locator("#editor")).toBeHidden();
    expect(await page.locator("#edFrame").getAttribute("src")).toBe("about:blank");
  });
});

// A reply that is not JSON came from the server: the page says so in its own
// words; only when nothing answered does it speak of the network.
test.describe("replies that are not JSON", () => {
  const MODES = [
    ["nonjson", { mode: "nonjson" }, /服务器返回了无法识别的内容（HTTP 200）/],
    ["status", { mode: "status", status: 500 }, /服务器返回了无法识别的内容（HTTP 500）/],
    ["drop", { mode: "drop" }, null],
  ];
  for (const [name, fail, said] of MODES) {
    test(`${name}: each page's words`, async ({ page, server, openClient }) => {
      const net = (text) => (said ? said : new RegExp(text));
      // The binding dialog's first step.
      server.failNext({ path: "/api/bootstrap", ...fail });
      await openClient("app/index.html");
      await expect(page.locator(".bindmask")).toContainText(net("无法连接服务器，请检查网络"));
      if (said) await expect(page.locator(".bindmask")).not.toContainText("无法连接");

      // The board's day.
      server.failNext({ path: "/api/day", ...fail, times: 3 });
      await openClient("app/index.html", { storage: { hwBindV2: bindingFor(server, "e27-3") } });
      await expect(page.locator("#upd")).toHaveText(said ? new RegExp("^加载失败：" + said.source) : "加载失败：网络不可用");

      // The teacher portal's gate.
      server.failNext({ path: "/api/bind/verify", ...fail });
      await openClient("app/teacher.html");
      await page.fill("#gateName", "王芳");
      await page.fill("#gateCode", "246810");
      await page.fill("#gateFirstPass", "3333");
      await page.click("#gateGo");
      await expect(page.locator("#gateErr")).toHaveText(net("网络异常，请重试"));

      // The schedule editor's gate.
      server.failNext({ path: "/api/schedule", ...fail });
      await openClient("app/schedule.html?class=e27-3&code=246810");
      await page.fill("#gatePass", "3333");
      await page.press("#gatePass", "Enter");
      await expect(page.locator("#gateErr")).toHaveText(net("网络不可用"));

      // The back office's login: a broken server is not a wrong pass phrase.
      server.failNext({ path: "/api/manage/summary", ...fail });
      await openClient("app/manage.html");
      await page.fill("#loginPass", "admin-pass");
      await page.press("#loginPass", "Enter");
      if (said) await expect(page.locator("#toasts .toast")).toHaveText(said);
      else {
        // The login button comes back once the failed request is handled.
        await expect.poll(() => server.requests({ path: "/api/manage/summary" }).length).toBeGreaterThan(0);
        await expect(page.locator("#btnLogin")).toBeEnabled();
      }
      // Once, not waiting: a toast goes by itself after a few seconds.
      expect(await page.locator("#toasts .toast", { hasText: "口令错误" }).count()).toBe(0);
    });
  }
});

// The motto image is navy ink; on the dark board it must read like text.
test("dark theme: the board's motto stands out from its ground like text", async ({ page, server, openClient }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await openClient("app/index.html", { storage: { hwBindV2: bindingFor(server, "e27-3"), hwTheme: "dark" } });
  const motto = page.locator(".brandmotto");
  await expect(motto).toBeVisible();
  await expect.poll(() => motto.evaluate((i) => i.complete && i.naturalWidth)).toBeGreaterThan(0);
  const png = (await motto.screenshot()).toString("base64");
  const ratio = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width; c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const lin = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    let lo = 1, hi = 0;
    for (let i = 0; i < d.length; i += 4) {
      const l = 0.2126 * lin(d[i]) + 0.7152 * lin(d[i + 1]) + 0.0722 * lin(d[i + 2]);
      lo = Math.min(lo, l); hi = Math.max(hi, l);
    }
    return (hi + 0.05) / (lo + 0.05);
  }, png);
  expect(ratio).toBeGreaterThanOrEqual(7);
});
