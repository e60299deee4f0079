// The boot page (index.html at the local origin's root): where it leads when
// the server answers, its offline state with the reason and the attempt, retry,
// and the browser button. The blank page.
import { test, expect, pauseClockAt } from "./harness/fixtures.mjs";

const LOGO = "**/icons/logo-192.png?probe=*";
const SEP = "\u3000";

test("the target and the full-screen flag decide where a reachable server leads", async ({ page, server, openClient }) => {
  const cases = [
    ["?to=teacher&fs=1", "/teacher.html?client=1"],
    ["", "/"],
    ["?fs=1", "/?client=1"],
    ["?to=board", "/"],
    ["?to=home&fs=1", "/?client=1"],
    ["?to=admin", "/admin.html"],
    ["?x=1&to=manual&fs=1&y=2", "/manual.html?client=1"],
    ["?to=other", "/"],
    ["?to=Teacher", "/"],
    ["?to=constructor", "/"],
    ["?xto=teacher", "/"],
    // fs=1 only as a whole parameter.
    ["?to=teacher&fs=10", "/teacher.html"],
    ["?to=teacher&xfs=1", "/teacher.html"],
  ];
  for (const [query, path] of cases) {
    await openClient(`index.html${query}`);
    await page.waitForURL(server.url + path);
  }
});

test("the boot page replaces itself: going back skips it", async ({ page, server, openClient, localOrigin }) => {
  await openClient("blank.html");
  await openClient("index.html?to=admin");
  await page.waitForURL(`${server.url}/admin.html`);
  await page.goBack();
  expect(page.url()).toBe(`${localOrigin.url}/blank.html`);
});

test("a server that does not answer: after 8 s the reason, the target and the attempt; retry counts on", async ({ page, server, openClient }) => {
  await pauseClockAt(page, Date.now());
  await page.route(LOGO, () => {}); // never answers
  await openClient("index.html?to=teacher&fs=1");
  const status = page.locator("#status");
  await expect(status).toHaveText("正在连接服务器…");
  await expect(page.locator("#bar")).toBeVisible();
  await expect(page.locator("#retry")).toBeHidden();

  await page.clock.runFor(7999);
  await expect(status).toHaveText("正在连接服务器…");
  await page.clock.runFor(1);
  await expect(status).toHaveText("没有连上服务器");
  await expect(page.locator("body")).toHaveClass("offline");
  await expect(page.locator("#detail")).toHaveText(`探测结果：超时（8 秒）${SEP}目标：${server.url}${SEP}第 1 次尝试`);
  await expect(page.locator("#bar")).toBeHidden();
  await expect(page.locator(".card h2")).toHaveText("现在连不上服务器");

  await page.click("#retry");
  await expect(status).toHaveText("正在重新连接…");
  await expect(page.locator("body")).not.toHaveClass("offline");
  await expect(page.locator("#detail")).toHaveText("");
  await page.clock.runFor(8000);
  await expect(page.locator("#detail")).toHaveText(`探测结果：超时（8 秒）${SEP}目标：${server.url}${SEP}第 2 次尝试`);

  // Coming back online tries again at once.
  await page.unroute(LOGO);
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  await page.waitForURL(`${server.url}/teacher.html?client=1`);
});

test("an unresolvable host fails at once; a late image event changes nothing", async ({ page, openClient }) => {
  await page.clock.install();
  await page.route("http://school.invalid/**", (route) => route.abort("namenotresolved"));
  await openClient("index.html", { globals: { __API_BASE__: "http://school.invalid" } });
  await expect(page.locator("#detail")).toHaveText(`探测结果：无法加载服务器资源${SEP}目标：http://school.invalid${SEP}第 1 次尝试`);
  // The attempt's timer was cleared: 8 s later it is still the first failure.
  await page.clock.runFor(9000);
  await expect(page.locator("#detail")).toHaveText(/第 1 次尝试$/);
  await expect(page.locator("#status")).toHaveText("没有连上服务器");
});

test("the browser button opens the target without client=1, through the opener or, failing that, here", async ({ page, server, openClient }) => {
  await page.route(LOGO, (route) => route.abort("connectionrefused"));
  const shell = await openClient("index.html?to=teacher&fs=1");
  await expect(page.locator("#web")).toBeVisible();
  await page.click("#web");
  expect((await shell.waitForCall("plugin:opener|open_url")).args).toEqual({ url: `${server.url}/teacher.html` });
  expect(page.url()).toMatch(/\/index\.html\?to=teacher&fs=1$/);

  shell.reject("plugin:opener|open_url", "Not allowed to open url");
  await Promise.all([page.waitForURL(`${server.url}/teacher.html`), page.click("#web")]);
});

test("without the page API the browser button navigates this window", async ({ page, server, localOrigin }) => {
  await page.route(LOGO, (route) => route.abort("connectionrefused"));
  await page.addInitScript((base) => { window.__API_BASE__ = base; }, server.url);
  await page.goto(`${localOrigin.url}/index.html?to=manual`);
  await Promise.all([page.waitForURL(`${server.url}/manual.html`), page.click("#web")]);
});

test("unknown addresses of the local origin answer with the boot page; the blank page is empty", async ({ page, localOrigin }) => {
  await page.route(LOGO, () => {});
  await page.goto(`${localOrigin.url}/no/such/page`);
  await expect(page).toHaveTitle("澜课");
  await expect(page.locator("h1")).toHaveText("澜课");
  const crest = await page.locator("img.crest").evaluate((img) => img.decode().then(() => [img.naturalWidth, img.naturalHeight, img.getBoundingClientRect().width]));
  expect(crest).toEqual([423, 306, 168]);

  await page.goto(`${localOrigin.url}/blank.html`);
  await expect(page).toHaveTitle("澜课");
  const look = await page.evaluate(() => ({
    text: document.body.textContent.trim(),
    scripts: document.scripts.length,
    bg: getComputedStyle(document.body).backgroundColor,
    margin: getComputedStyle(document.body).margin,
    height: document.body.getBoundingClientRect().height === innerHeight,
  }));
  expect(look).toEqual({ text: "", scripts: 0, bg: "rgb(242, 242, 247)", margin: "0px", height: true });
});
