// Class binding: first-run dialog, switch gate, timetable upload, server texts as text.
import { test, expect, bindingFor } from "./harness/fixtures.mjs";

const open = async (mode, { openClient, openBrowser }, opts = {}) => {
  if (mode === "client") return openClient("app/t-modules.html", opts);
  await openBrowser("t-modules.html", opts);
  return null;
};

const startDialog = (page, how = "start", opts) =>
  page.evaluate(([how, opts]) => {
    window.__ready = [];
    const cb = (b) => window.__ready.push(b);
    if (how === "start") BindFlow.start(cb, opts);
    else BindFlow.switchClass(cb);
  }, [how, opts]);

// From an open switch gate of e27-3 to the done view of 西校区 2027届1班.
const toDone = async (page) => {
  const dlg = page.locator(".bindmask");
  await dlg.locator("input").fill("246810");
  await dlg.locator(".bprimary").click();
  await dlg.locator(".bopt", { hasText: "西校区" }).click();
  await dlg.locator(".bopt", { hasText: "2027届" }).click();
  await dlg.locator(".bnum", { hasText: "1班" }).click();
  await dlg.locator("input").fill("975310");
  await dlg.locator(".bprimary").click();
  await expect(dlg.locator(".bdone-title")).toHaveText("绑定成功");
  return dlg;
};

// The keydown listeners on the document, as the engine's debugger lists them:
// a dialog's key handler must go with the dialog.
const docKeyListeners = async (page) => {
  const cdp = await page.context().newCDPSession(page);
  const { result } = await cdp.send("Runtime.evaluate", { expression: "document" });
  const { listeners } = await cdp.send("DOMDebugger.getEventListeners", { objectId: result.objectId });
  await cdp.detach();
  return listeners.filter((l) => l.type === "keydown").length;
};

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("hwBindV2")));
const readyCalls = (page) => page.evaluate(() => window.__ready);

for (const mode of ["client", "browser"]) {
  test(`${mode} mode: the dialog walks campus, cohort, number and code`, async ({ page, server, openClient, openBrowser }) => {
    await open(mode, { openClient, openBrowser });
    await startDialog(page);
    const dlg = page.locator(".bindmask");
    await expect(dlg.locator(".btitle")).toHaveText("绑定班级");
    await expect(dlg.locator(".bclose")).toHaveCount(0);
    await expect(dlg.locator("img.blogo")).toHaveAttribute("alt", "校徽");
    await expect(dlg.locator(".bq")).toHaveText("您所在的校区是？");
    await expect(dlg.locator(".bopt")).toHaveText(["东校区", "西校区"]);
    await dlg.locator(".bopt", { hasText: "东校区" }).click();
    await expect(dlg.locator(".bopt")).toHaveText(["2026届", "2027届", "2028届"]);
    await dlg.locator(".bopt", { hasText: "2027届" }).click();
    await expect(dlg.locator(".bnum")).toHaveText(["1班", "2班", "3班"]);
    const [opts] = server.requests({ path: "/api/classes/options", method: "GET" });
    expect(opts.query).toEqual({ campus: "east", cohort: "2027" });
    await dlg.locator(".bnum", { hasText: "3班" }).click();
    await expect(dlg.locator(".bnote")).toHaveText("东校区 · 2027届3班");

    const input = dlg.locator("input.binput");
    await expect(input).toBeFocused();
    await dlg.locator(".bprimary").click();
    await expect(dlg.locator(".berr")).toHaveText("请输入班级码");
    await input.fill("111111");
    await input.press("Enter");
    await expect(dlg.locator(".berr")).toHaveText("班级码不正确");
    await expect(dlg.locator("input.binput")).toHaveValue("");
    expect(await page.evaluate(() => localStorage.getItem("hwBindV2"))).toBeNull();

    await dlg.locator("input.binput").fill(" 246810 ");
    await dlg.locator(".bprimary").click();
    await expect(dlg.locator(".bdone-title")).toHaveText("绑定成功");
    await expect(dlg.locator(".bdone-name")).toHaveText("东校区 · 高二（3）班");
    const verify = server.requests({ path: "/api/bind/verify", method: "POST" }).at(-1);
    expect(verify.body).toEqual({ campus: "east", cohort: 2027, num: 3, code: "246810" });

    const b = await stored(page);
    expect(b).toEqual({
      id: "e27-3", name: "高二（3）班", campus: "east", campusName: "东校区", cohort: 2027, num: 3, code: "246810", ts: expect.any(Number),
    });
    expect(await readyCalls(page)).toEqual([]);
    await dlg.locator(".bprimary", { hasText: "进入班级" }).dblclick();
    await expect(dlg).toHaveCount(0);
    expect(await readyCalls(page)).toEqual([b]);
  });
}

test("bound device: start calls back synchronously; a record without id counts as unbound", async ({ page, server, openClient }) => {
  const b = bindingFor(server, "e27-3");
  await openClient("app/t-modules.html", { storage: { hwBindV2: b } });
  const sync = await page.evaluate(() => {
    let got = null;
    BindFlow.start((x) => { got = x; });
    return got;
  });
  expect(sync).toEqual(b);
  await page.evaluate(() => localStorage.setItem("hwBindV2", JSON.stringify({ name: "x", code: "1" })));
  expect(await page.evaluate(() => BindFlow.get())).toBeNull();
  await startDialog(page);
  await expect(page.locator(".bindmask")).toHaveCount(1);
  await startDialog(page);
  await expect(page.locator(".bindmask")).toHaveCount(1);
});

test("steps go back and ask again; empty cohorts and an unreachable server are said plainly", async ({ page, server, openClient }) => {
  await openClient("app/t-modules.html");
  await startDialog(page);
  const dlg = page.locator(".bindmask");
  await dlg.locator(".bopt", { hasText: "东校区" }).click();
  await dlg.locator(".bopt", { hasText: "2026届" }).click();
  await expect(dlg.locator(".bempty")).toHaveText("该年级暂无班级，请联系管理员");
  await dlg.locator(".bback").click();
  await expect(dlg.locator(".bq")).toHaveText("您所在的年级是？");
  await dlg.locator(".bback").click();
  await expect(dlg.locator(".bopt")).toHaveText(["东校区", "西校区"]);
  expect(server.requests({ path: "/api/bootstrap", method: "GET" })).toHaveLength(2);
  // Not cancellable: back at the first step does nothing.
  await dlg.locator(".bback").click();
  await expect(dlg).toHaveCount(1);

  server.failNext({ path: "/api/bootstrap", mode: "drop" });
  await dlg.locator(".bopt", { hasText: "西校区" }).click();
  await dlg.locator(".bback").click();
  await expect(dlg.locator(".bq")).toHaveText("无法连接服务器，请检查网络");
  await expect(dlg.locator(".bopt")).toHaveCount(0);
});

test("unreachable at first: the first step tries again when online and every 15 s", async ({ page, server, openClient }) => {
  await page.clock.install();
  server.failNext({ path: "/api/bootstrap", mode: "delay", delayMs: 60_000 }); // stalls
  server.failNext({ path: "/api/bootstrap", mode: "drop" });
  await openClient("app/t-modules.html");
  await startDialog(page);
  const dlg = page.locator(".bindmask");
  const asked = () => server.requests({ path: "/api/bootstrap", method: "GET" }).length;
  await expect.poll(asked).toBe(1);
  await page.clock.runFor(15_000);
  await expect(dlg.locator(".bq")).toHaveText("无法连接服务器，请检查网络");
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  await expect.poll(asked).toBe(2);
  await expect(dlg.locator(".bq")).toHaveText("无法连接服务器，请检查网络");
  await page.clock.runFor(15_000);
  await expect(dlg.locator(".bopt")).toHaveText(["东校区", "西校区"]);
  await expect(dlg.locator(".bq")).toHaveText("您所在的校区是？");
  await page.clock.runFor(60_000);
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  expect(asked()).toBe(3);
  await dlg.locator(".bopt", { hasText: "东校区" }).click();
  await expect(dlg.locator(".bopt")).toHaveText(["2026届", "2027届", "2028届"]);
});

test("malformed replies count as empty", async ({ page, server, openClient }) => {
  server.failNext({ path: "/api/bootstrap", mode: "reply", body: { ok: true, campuses: [null, 5, { id: "east", name: "东校区" }], cohorts: "2027" } });
  server.failNext({ path: "/api/classes/options", mode: "reply", body: { ok: true, nums: { a: 1 } } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await openClient("app/t-modules.html");
  await startDialog(page);
  const dlg = page.locator(".bindmask");
  await dlg.locator(".bopt", { hasText: "东校区" }).click();
  await expect(dlg.locator(".bq")).toHaveText("您所在的年级是？");
  await expect(dlg.locator(".bopt")).toHaveCount(0);
  await dlg.locator(".bback").click();
  await dlg.locator(".bopt", { hasText: "东校区" }).click();
  await dlg.locator(".bopt", { hasText: "2027届" }).click();
  await expect(dlg.locator(".bempty")).toHaveText("该年级暂无班级，请联系管理员");
  expect(errors).toEqual([]);
});

test("switch gate: verifies the current code; cancel keeps the old class with the verified code", async ({ page, server, openClient }) => {
  const old = bindingFor(server, "e27-3", { code: "000000" });
  server.seed({ classes: { "e27-3": { code: "135135" } } });
  await openClient("app/t-modules.html", { storage: { hwBindV2: old } });
  await startDialog(page, "switch");
  const gate = page.locator(".bindmask");
  await expect(gate.locator(".btitle")).toHaveText("切换班级");
  await expect(gate.locator(".bq")).toHaveText("为防误操作，请先输入当前班级（东校区 · 高二（3）班）的班级码：");
  await gate.locator("input").fill("999999");
  await gate.locator(".bprimary").click();
  await expect(gate.locator(".berr")).toHaveText("班级码不正确：请核对后重新输入（或向管理员确认）");
  await expect(gate.locator("input")).toHaveValue("");
  await expect(gate.locator(".bprimary")).toHaveText("确认，选择新班级 →");
  await gate.locator("input").fill("135135");
  await gate.locator("input").press("Enter");

  const dlg = page.locator(".bindmask");
  await expect(dlg.locator(".btitle")).toHaveText("绑定班级");
  await expect(dlg.locator(".bclose")).toBeVisible();
  // Still bound to the old class (with the verified code) while the dialog is open.
  expect(await stored(page)).toMatchObject({ id: "e27-3", code: "135135" });
  await page.reload();
  expect(await page.evaluate(() => BindFlow.get())).toMatchObject({ id: "e27-3", code: "135135" });

  await startDialog(page, "switch");
  await gate.locator("input").fill("135135");
  await gate.locator(".bprimary").click();
  await dlg.locator(".bopt", { hasText: "西校区" }).click();
  await dlg.locator(".bclose").click();
  await expect(dlg).toHaveCount(0);
  expect(await stored(page)).toMatchObject({ id: "e27-3", code: "135135" });
  expect(await readyCalls(page)).toEqual([]);

  await startDialog(page, "switch");
  await gate.locator(".bghost", { hasText: "取消" }).click();
  await expect(gate).toHaveCount(0);
  await startDialog(page, "switch");
  await gate.click({ position: { x: 5, y: 5 } });
  await expect(gate).toHaveCount(0);
});

test("switch completes to a new class and calls back once", async ({ page, server, openClient }) => {
  await openClient("app/t-modules.html", { storage: { hwBindV2: bindingFor(server, "e27-3") } });
  await startDialog(page, "switch");
  const dlg = await toDone(page);
  await dlg.locator(".bprimary", { hasText: "进入班级" }).click();
  const calls = await readyCalls(page);
  expect(calls).toHaveLength(1);
  expect(calls[0]).toMatchObject({ id: "w27-1", campusName: "西校区", code: "975310" });
  expect(await stored(page)).toMatchObject({ id: "w27-1" });
});

test("server texts are shown as text, never as markup", async ({ page, server, openClient }) => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  server.seed({ site: { campuses: [{ id: "east", name: evil }] } });
  server.failNext({ path: "/api/bind/verify", mode: "reply", status: 403, body: { ok: false, error: evil } });
  await openClient("app/t-modules.html");
  await startDialog(page);
  const dlg = page.locator(".bindmask");
  await expect(dlg.locator(".bopt")).toHaveText([evil]);
  await dlg.locator(".bopt").click();
  await dlg.locator(".bopt", { hasText: "2027届" }).click();
  await dlg.locator(".bnum", { hasText: "1班" }).click();
  await expect(dlg.locator(".bnote")).toHaveText(`${evil} · 2027届1班`);
  await dlg.locator("input").fill("135791");
  await dlg.locator(".bprimary").click();
  await expect(dlg.locator(".berr")).toHaveText(evil);
  expect(await page.locator('img[src="x"]').count()).toBe(0);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
});

test.describe("timetable upload", () => {
  const upload = (page, w, h, b, kind = "png") =>
    page.evaluate(async ([w, h, b, kind]) => {
      let file;
      if (kind === "text") file = new File(["not an image"], "x.txt", { type: "text/plain" });
      else {
        const c = document.createElement("canvas");
        c.width = w;
        c.height = h;
        const g = c.getContext("2d");
        g.fillStyle = "#3a7";
        g.fillRect(0, 0, w, h);
        const blob = await new Promise((r) => c.toBlob(r, "image/png"));
        file = new File([blob], "t.png", { type: "image/png" });
      }
      return new Promise((resolve) =>
        BindFlow.uploadTimetable(file, b, (p, t) => resolve({ ok: [p, t] }), (e) => resolve({ err: e })));
    }, [w, h, b, kind]);

  test("a large photo reaches the server as a 2200 px wide JPEG; a tiny one is stretched", async ({ page, server, openClient }) => {
    const b = bindingFor(server, "e27-3");
    await openClient("app/t-modules.html", { storage: { hwBindV2: b } });
    const big = await upload(page, 4400, 3000, b);
    expect(big.ok[0]).toMatch(new RegExp(`^${server.url}/uploads/`));
    expect(typeof big.ok[1]).toBe("number");
    expect(server.uploads[0]).toMatchObject({ class: "e27-3", width: 2200, height: 1500 });
    const put = server.requests({ path: "/api/timetable", method: "PUT" })[0];
    expect(put.headers["x-class-code"]).toBe("246810");
    expect(put.body.image.startsWith("data:image/jpeg;base64,")).toBe(true);
    await upload(page, 100, 50, b);
    expect(server.uploads[1]).toMatchObject({ width: 200, height: 120 });
  });

  test("errors: not an image, the server's text, a lost connection, no ttT", async ({ page, server, openClient }) => {
    const b = bindingFor(server, "e27-3");
    await openClient("app/t-modules.html");
    expect(await upload(page, 0, 0, b, "text")).toEqual({ err: "不是有效的图片文件" });
    expect(await upload(page, 300, 200, { ...b, code: "wrong" })).toEqual({ err: "班级码不正确" });
    server.failNext({ path: "/api/timetable", mode: "drop" });
    expect(await upload(page, 300, 200, b)).toEqual({ err: "网络异常，上传失败" });
    server.failNext({ path: "/api/timetable", mode: "reply", body: { ok: false } });
    expect(await upload(page, 300, 200, b)).toEqual({ err: "上传失败" });
    server.failNext({ path: "/api/timetable", mode: "reply", body: { ok: true, timetable: "/t.jpg" } });
    const before = Date.now();
    const r = await upload(page, 300, 200, b);
    expect(r.ok[0]).toBe("/t.jpg");
    expect(r.ok[1]).toBeGreaterThanOrEqual(before - 5000);
  });
});

// Once "绑定成功" shows, the device is bound to the new class: closing the
// done view any way enters it, on the module page, the board and the editor.
test.describe("closing the done view enters the new class", () => {
  const closers = {
    "✕": (dlg) => dlg.locator(".bclose").click(),
    "‹": (dlg) => dlg.locator(".bback").click(),
    Escape: (dlg, page) => page.keyboard.press("Escape"),
  };

  for (const [how, close] of Object.entries(closers)) {
    test(`module: ${how} calls back once with the new class`, async ({ page, server, openClient }) => {
      await openClient("app/t-modules.html", { storage: { hwBindV2: bindingFor(server, "e27-3") } });
      const listening = await docKeyListeners(page);
      await startDialog(page, "switch");
      const dlg = await toDone(page);
      await close(dlg, page);
      await expect(dlg).toHaveCount(0);
      expect(await docKeyListeners(page)).toBe(listening);
      await page.keyboard.press("Escape");
      const calls = await readyCalls(page);
      expect(calls).toHaveLength(1);
      expect(calls[0]).toMatchObject({ id: "w27-1", code: "975310" });
    });
  }

  for (const [where, how] of [["index.html", "✕"], ["index.html", "Escape"], ["admin.html", "‹"]]) {
    test(`${where}: ${how} shows the new class`, async ({ page, server, openClient }) => {
      await page.addInitScript(() => {
        try { for (const id of ["e27-3", "w27-1"]) sessionStorage.setItem("hwEditOk:" + id, "1"); } catch (e) { /* seed page */ }
      });
      await openClient(`app/${where}`, { storage: { hwBindV2: bindingFor(server, "e27-3") } });
      const name = where === "index.html" ? page.locator("#clazz") : page.locator("#subtitle");
      await expect(name).toHaveText(/高二（3）班/);
      await page.locator(where === "index.html" ? "#btnRebind" : "#btnSwitch").click();
      await closers[how](await toDone(page), page);
      await expect(name).toHaveText(/高二（1）班/);
      const cls = server.state.classes["w27-1"].id;
      await expect.poll(() => server.requests({ path: "/api/day" }).filter((r) => r.query.class === cls).length).toBeGreaterThan(0);
    });
  }
});
