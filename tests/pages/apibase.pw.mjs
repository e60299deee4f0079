// Desktop adapter: what changes in the client and what stays untouched in a browser.
import { test, expect } from "./harness/fixtures.mjs";

const FIXTURE = "app/t-modules.html";

test.describe("client mode", () => {
  test("window.open of a site-local page goes to the page window and returns no window", async ({ page, openClient }) => {
    const shell = await openClient(FIXTURE);
    expect(await page.evaluate(() => window.open("timetable.html"))).toBeNull();
    const call = await shell.waitForCall("open_client_window");
    expect(call.args).toEqual({ path: "app/timetable.html" });
    expect(page.url()).toMatch(/\/app\/t-modules\.html$/);
  });

  test("a rejected open_client_window navigates the current window instead", async ({ page, openClient, localOrigin }) => {
    const shell = await openClient(FIXTURE, { answers: {} });
    shell.reject("open_client_window", "页面路径不安全");
    await Promise.all([
      page.waitForURL(`${localOrigin.url}/app/timetable.html`),
      page.evaluate(() => window.open("timetable.html")),
    ]);
    expect(shell.calls("open_client_window")).toHaveLength(1);
  });

  test("links: downloads to the opener with the base, _blank site-local links to the page window", async ({ page, server, openClient }) => {
    const shell = await openClient(FIXTURE);
    await page.click("#lnkDownload");
    expect((await shell.waitForCall("plugin:opener|open_url")).args).toEqual({ url: `${server.url}/download/x.exe` });
    await page.click("#lnkBlank");
    await page.click("#lnkFolder");
    await expect.poll(() => shell.calls("open_client_window").map((c) => c.args.path)).toEqual(["app/timetable.html", "app/sub/index.html"]);
    expect(page.url()).toMatch(/t-modules\.html$/);
    expect(page.context().pages()).toHaveLength(1);
  });

  test("bare fetch paths reach the server, other addresses pass unchanged", async ({ page, server, openClient, localOrigin }) => {
    await openClient(FIXTURE);
    const r = await page.evaluate(() => fetch("/api/bootstrap").then((x) => x.json()));
    expect(r.campuses.length).toBeGreaterThan(0);
    const [req] = server.requests({ path: "/api/bootstrap", method: "GET" });
    expect(req.headers.origin).toBe(localOrigin.url);
    // A relative address stays on the local origin.
    const status = await page.evaluate(() => fetch("assets/ui.js").then((x) => x.status));
    expect(status).toBe(200);
  });

  test("settings button shown and wired, download-client links hidden", async ({ page, openClient }) => {
    const shell = await openClient(FIXTURE);
    shell.reject("client_action", "boom");
    await expect(page.locator("#btnSettings")).toBeVisible();
    await expect(page.locator(".dlclient")).toBeHidden();
    await page.click("#btnSettings");
    expect((await shell.waitForCall("client_action")).args).toEqual({ action: "open_settings" });
  });

  test("widget opacity: start value clamped, zero ignored, event applied", async ({ page, openClient }) => {
    const opacity = () => page.evaluate(() => document.documentElement.style.getPropertyValue("--widget-opacity"));
    const shell = await openClient(FIXTURE, { globals: { __WIDGET_OPACITY__: 0.2 } });
    expect(await opacity()).toBe("0.3");
    await shell.waitForCall("plugin:event|listen", { where: (c) => c.args.event === "client://widget-opacity" });
    await shell.emit("client://widget-opacity", 0.85);
    expect(await opacity()).toBe("0.85");
    await shell.emit("client://widget-opacity", 0);
    await shell.emit("client://widget-opacity", "0.5");
    expect(await opacity()).toBe("0.85");
  });
});

test("a framed local page takes the server base and the page API from its parent", async ({ page, server, openClient }) => {
  const shell = await openClient("app/t-frame.html");
  const frame = page.frameLocator("#inner");
  await expect(frame.locator("#btnSettings")).toBeVisible();
  const inner = page.frames().find((f) => f.url().endsWith("/app/t-modules.html"));
  // The globals reach the main frame only, as in the client.
  expect(await inner.evaluate(() => Object.prototype.hasOwnProperty.call(window, "__API_BASE__"))).toBe(false);
  const r = await inner.evaluate(() => fetch("/api/bootstrap").then((x) => x.json()));
  expect(r.ok).toBe(true);
  expect(server.requests({ path: "/api/bootstrap", method: "GET" })).toHaveLength(1);
  expect(await inner.evaluate(() => window.open("timetable.html"))).toBeNull();
  expect((await shell.waitForCall("open_client_window")).args).toEqual({ path: "app/timetable.html" });
});

// The addresses of the requests the browser sends for the page, in order.
function requestsSent(page) {
  const sent = [];
  page.on("request", (r) => sent.push(r.url()));
  return sent;
}
// A request of the page's own after any it sent before: by its reply, the
// browser has reported those.
const roundTrip = (page) => page.evaluate(() => fetch("/api/bootstrap").then((r) => r.status));
const versionChecks = (sent) => sent.filter((u) => new URL(u).pathname === "/api/client/version");

test.describe("daily update check", () => {
  // 02:00 in Shanghai is still the previous day in UTC.
  const when = new Date("2026-05-11T18:00:00Z");

  test("notifies once about a newer version and stores the UTC date; the next load asks nothing", async ({ page, server, openClient }) => {
    server.seed({ version: { version: "0.2.0", notes: "修复", url: "/download/tessly-0.2.0.exe" } });
    await page.clock.setFixedTime(when);
    const sent = requestsSent(page);
    const shell = await openClient(FIXTURE);
    const call = await shell.waitForCall("notify");
    expect(call.args).toEqual({ title: "有新版本 0.2.0", body: "在「设置 → 关于 → 检查更新」里下载安装" });
    await expect.poll(() => page.evaluate(() => localStorage.getItem("hwUpdateChecked"))).toBe("2026-05-11");
    await page.reload();
    await page.waitForLoadState("load");
    await roundTrip(page);
    expect(versionChecks(sent)).toHaveLength(1);
    expect(server.requests({ path: "/api/client/version", method: "GET" })).toHaveLength(1);
    expect(shell.calls("notify")).toHaveLength(1);
  });

  test("same version: no notice; a failed check leaves the date unset and retries next load", async ({ page, server, openClient }) => {
    await page.clock.setFixedTime(when);
    server.failNext({ path: "/api/client/version", mode: "nonjson" });
    // The page reads a reply as JSON; it acts on it in the turn that ends the reading.
    await page.addInitScript(() => {
      window.__read = 0;
      const json = Response.prototype.json;
      Response.prototype.json = function () { return json.call(this).finally(() => { window.__read++; }); };
    });
    const shell = await openClient(FIXTURE);
    await expect.poll(() => page.evaluate(() => window.__read), "the check's reply read").toBe(1);
    expect(server.requests({ path: "/api/client/version", method: "GET" })).toHaveLength(1);
    expect(await page.evaluate(() => localStorage.getItem("hwUpdateChecked"))).toBeNull();
    await page.reload();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("hwUpdateChecked"))).toBe("2026-05-11");
    expect(server.requests({ path: "/api/client/version", method: "GET" })).toHaveLength(2);
    expect(shell.calls("notify")).toHaveLength(0);
  });
});

test("browser mode: fetch and window.open untouched, settings button hidden, no update check", async ({ page, server, openBrowser }) => {
  const sent = requestsSent(page);
  await openBrowser("t-modules.html");
  const seen = await page.evaluate(() => ({
    fetch: /\[native code\]/.test(Function.prototype.toString.call(window.fetch)),
    open: /\[native code\]/.test(Function.prototype.toString.call(window.open)),
  }));
  expect(seen).toEqual({ fetch: true, open: true });
  await expect(page.locator("#btnSettings")).toBeHidden();
  await expect(page.locator(".dlclient")).toBeVisible();
  await roundTrip(page);
  expect(versionChecks(sent)).toHaveLength(0);
  expect(server.requests({ path: "/api/client/version" })).toHaveLength(0);
});
