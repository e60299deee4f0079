// Playwright fixtures shared by every page test. See tests/pages/README.md.
import path from "node:path";
import { test as base, expect } from "@playwright/test";
import { startFakeServer, REPO } from "../../fake-server/server.mjs";
import { startLocalOrigin } from "./local-origin.mjs";
import { installShell } from "./shell.mjs";

export const FIXTURES = path.join(REPO, "tests/pages/fixtures");

export const test = base.extend({
  // One fake server and one local origin per worker, on free ports.
  fakeServer: [async ({}, use) => {
    const fake = await startFakeServer({ port: 0, browserMode: true, overlays: [FIXTURES] });
    await use(fake);
    await fake.close();
  }, { scope: "worker" }],

  localOrigin: [async ({}, use) => {
    const origin = await startLocalOrigin({ overlays: [{ at: "app/", dir: FIXTURES }] });
    await use(origin);
    await origin.close();
  }, { scope: "worker" }],

  // The fake server, freshly reset for each test.
  server: async ({ fakeServer }, use) => {
    fakeServer.reset();
    await use(fakeServer);
  },

  // openClient(path, {globals, label, storage, answers}) → ShellStub.
  // path is a local page path such as "app/index.html".
  openClient: async ({ page, server, localOrigin }, use) => {
    await use(async (pagePath, opts = {}) => {
      const shell = await installShell(page, {
        origin: localOrigin.url,
        apiBase: server.url,
        label: opts.label,
        globals: opts.globals,
      });
      for (const [name, v] of Object.entries(opts.answers || {})) shell.answer(name, v);
      if (opts.storage) await seedStorage(page, localOrigin.url, opts.storage);
      await page.goto(`${localOrigin.url}/${pagePath.replace(/^\//, "")}`);
      return shell;
    });
  },

  // openBrowser(path, {storage}): the page from the fake server's site, no globals, no page API.
  openBrowser: async ({ page, server }, use) => {
    await use(async (pagePath, opts = {}) => {
      if (opts.storage) await seedStorage(page, server.url, opts.storage);
      await page.goto(`${server.url}/${pagePath.replace(/^\//, "")}`);
    });
  },
});

// Fills local storage of an origin before the page under test loads.
export async function seedStorage(page, origin, storage) {
  await page.route(`${origin}/__seed_storage__`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>seed</title>" }));
  await page.goto(`${origin}/__seed_storage__`);
  await page.evaluate((items) => {
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
  }, storage);
  await page.unroute(`${origin}/__seed_storage__`);
}

// A ClassBinding for a seeded class, as the binding flow stores it.
export function bindingFor(server, classId, extra = {}) {
  const c = server.state.classes[classId];
  const campus = (server.state.site.campuses || []).find((x) => x.id === c.campus);
  return {
    id: c.id, name: c.name, campus: c.campus, campusName: campus ? campus.name : "",
    cohort: c.cohort, num: c.num, code: c.code, ts: Date.now(), ...extra,
  };
}

// The page clock paused at `time`, for the pages loaded next (none has timers yet). pauseAt only
// moves forward, and the installed clock runs until then: it starts an hour
// back, further than any test runs, so that no delay between the two calls
// overtakes `time`.
export async function pauseClockAt(page, time) {
  await page.clock.install({ time: time - 3_600_000 });
  await page.clock.pauseAt(time);
}

export { expect };
