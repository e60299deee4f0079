// The harness itself: the two page modes and the fake server's cross-origin answers.
import { test, expect } from "./harness/fixtures.mjs";

test("client mode: globals and page API in the main frame, calls recorded and scripted", async ({ page, server, openClient }) => {
  const shell = await openClient("app/t-blank.html", { globals: { __CLIENT_VERSION__: "9.9.9" } });
  shell.reject("client_action", "未知动作：x");
  const seen = await page.evaluate(async () => ({
    base: window.__API_BASE__,
    version: window.__CLIENT_VERSION__,
    label: window.__TESSLY__.window.label,
    notify: await window.__TESSLY__.invoke("notify", { title: "t", body: "b" }),
    refused: await window.__TESSLY__.invoke("client_action", { action: "x" }).catch((e) => `rejected: ${e}`),
    unknown: await window.__TESSLY__.invoke("Notify", {}).catch((e) => `rejected: ${e}`),
    frameApi: (() => {
      const f = document.createElement("iframe");
      document.body.append(f);
      return typeof f.contentWindow.__TESSLY__;
    })(),
  }));
  expect(seen).toEqual({
    base: server.url, version: "9.9.9", label: "main", notify: null,
    refused: "rejected: 未知动作：x", unknown: "rejected: Command Notify not found", frameApi: "undefined",
  });
  expect(shell.calls("notify")).toEqual([expect.objectContaining({ args: { title: "t", body: "b" } })]);

  const got = page.evaluate(() => new Promise((resolve) =>
    window.__TESSLY__.listen("client://remind", (e) => resolve(e))));
  await shell.waitForCall("plugin:event|listen");
  expect(await shell.emit("client://remind", { enabled: false })).toBe(1);
  expect(await got).toEqual({ event: "client://remind", payload: { enabled: false } });
});

test("browser mode: the site from the fake server, no globals and no page API", async ({ page, openBrowser }) => {
  await openBrowser("t-blank.html");
  expect(await page.evaluate(() => [typeof window.__TESSLY__, typeof window.__API_BASE__])).toEqual(["undefined", "undefined"]);
  await expect(page.locator("#msg")).toHaveText("fixture");
});

test("fake server answers the local origin across origins, preflight included", async ({ page, server, openClient }) => {
  await openClient("app/t-blank.html");
  const reply = await page.evaluate(async (base) => {
    const r = await fetch(base + "/api/subject", {
      method: "PUT",
      headers: { "Content-Type": "application/json", "X-Class-Code": "246810", "X-Actor": encodeURIComponent("王老师"), "X-Actor-Role": "" },
      body: JSON.stringify({ class: "e27-3", date: "2026-05-11", subject: "数学", entries: [{ x: "练习册 P12" }] }),
    });
    return r.json();
  }, server.url);
  expect(reply.ok).toBe(true);
  const [preflight] = server.requests({ path: "/api/subject", method: "OPTIONS" });
  expect(preflight.headers["access-control-request-headers"]).toContain("x-class-code");
  expect(server.state.classes["e27-3"].days["2026-05-11"].subjects["数学"].actor).toBe("王老师");
});
