// Fake school server: the /api/ interface in memory, cross-origin answers for
// the client's local origin, a test control interface under /__test/ and, in
// browser mode, the web application served at the site root.
//
//   library: const fake = await startFakeServer({ port: 0, browserMode: true });
//   CLI:     node tests/fake-server/server.mjs --port 47380 [--browser-mode] [--host 127.0.0.1] [--demo] [--manage]
//            (--demo: the demo data set of demo.mjs around today, on port
//             47390 unless --port says otherwise, or on any free port when
//             47390 is taken; --manage: the back office's school of
//             manage-fixture.mjs)
import http from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createApi } from "./api.mjs";
import { defaultState, deepMerge, normalizeClasses } from "./state.mjs";
import { contentType, decodePath, readInside } from "./files.mjs";
import { demoSeed } from "./demo.mjs";
import { installManage } from "./manage.mjs";
import { seedManageFixture } from "./manage-fixture.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, "../..");
export const DEFAULT_PORT = 47380;
// The demo's own port: `./scripts/run.sh` compiles the server's address into
// the client, so the same port each time spares a rebuild.
export const DEMO_PORT = 47390;
const MAX_BODY = 16 * 1024 * 1024;

const ALLOW_HEADERS = "Content-Type, X-Class-Code, X-Actor, X-Actor-Role, X-HW-Admin";
const ALLOW_METHODS = "GET, POST, PUT, DELETE, OPTIONS";

// The client's local origin and any loopback http origin (test emulators).
export function allowedOrigin(o) {
  return o === "qvl://app" || /^http:\/\/127\.0\.0\.1(:\d+)?$/.test(o || "");
}

function corsHeaders(req) {
  const o = req.headers.origin;
  if (!allowedOrigin(o)) return {};
  const h = { "Access-Control-Allow-Origin": o, Vary: "Origin" };
  if (req.method === "OPTIONS") {
    h["Access-Control-Allow-Methods"] = ALLOW_METHODS;
    h["Access-Control-Allow-Headers"] = ALLOW_HEADERS;
    h["Access-Control-Max-Age"] = "600";
    if (req.headers["access-control-request-private-network"] === "true") h["Access-Control-Allow-Private-Network"] = "true";
  }
  return h;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (c) => {
      size += c.length;
      if (size > MAX_BODY) { reject(Object.assign(new Error("too large"), { tooLarge: true })); req.destroy(); return; }
      chunks.push(c);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function shorten(v) {
  if (typeof v === "string") return v.length > 300 ? `${v.slice(0, 300)}…(${v.length} chars)` : v;
  if (Array.isArray(v)) return v.map(shorten);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, shorten(x)]));
  return v;
}

export async function startFakeServer(opts = {}) {
  const {
    port = DEFAULT_PORT,
    host = "127.0.0.1",
    browserMode = false,
    siteRoot = path.join(REPO, "web/app"),
    overlays = [],
    wxiconDir = path.join(REPO, "web/app/assets/wxicons"),
    quiet = true,
    anyPortIfTaken = false,
  } = opts;

  const fake = {
    state: null,
    port: 0,
    url: "",
    browserMode,
    wxiconDir,
    offsetMs: 0,
    focus: "",
    files: new Map(),
    uploads: [],
    log: [],
    rules: [],
    seq: 0,
    now() { return Date.now() + this.offsetMs; },

    reset() {
      this.state = defaultState();
      normalizeClasses(this.state);
      this.offsetMs = 0;
      this.focus = "";
      this.files.clear();
      this.uploads.length = 0;
      this.rules.length = 0;
      this.log.length = 0;
      return this;
    },
    seed(patch) {
      deepMerge(this.state, patch || {});
      normalizeClasses(this.state);
      return this;
    },
    // {offsetMs} or {now} (ms since the epoch) moves the server clock; {focus} fixes the day's focus date.
    setClock({ offsetMs, now, focus } = {}) {
      if (typeof now === "number") this.offsetMs = now - Date.now();
      else if (typeof offsetMs === "number") this.offsetMs = offsetMs;
      if (focus !== undefined) this.focus = focus || "";
      return this;
    },
    // Rule: {path ("/api/day", or a prefix ending "*"), method?, mode: "drop" | "nonjson" | "status" | "reply" | "delay",
    // status?, body? (for "reply"), delayMs?, times? (default 1, -1 = every request)}.
    failNext(rule) {
      this.rules.push({ times: 1, ...rule });
      return this;
    },
    clearFailures() { this.rules.length = 0; return this; },
    // Logged requests (preflights included), optionally filtered by path, method or a predicate.
    requests(filter = {}) {
      return this.log.filter((r) =>
        (!filter.path || r.path === filter.path) && (!filter.method || r.method === filter.method) && (!filter.where || filter.where(r)));
    },
    clearLog() { this.log.length = 0; return this; },
    today() { return this.api.today(); },
    // Writes homework the way PUT /api/subject does, change record included.
    addHomework(classId, date, subject, entries, { actor = "", actorRole = "" } = {}) {
      this.api.setSubject(this.state.classes[classId], date, subject, entries, actor, actorRole);
      return this;
    },
    close() {
      return new Promise((resolve) => {
        this.http.closeAllConnections?.();
        this.http.close(() => resolve());
      });
    },
  };
  fake.reset();
  fake.api = createApi(fake);
  installManage(fake);

  function takeRule(req, pathname) {
    if (req.method === "OPTIONS") return null;
    const i = fake.rules.findIndex((r) =>
      (r.path.endsWith("*") ? pathname.startsWith(r.path.slice(0, -1)) : pathname === r.path) &&
      (!r.method || r.method.toUpperCase() === req.method));
    if (i < 0) return null;
    const rule = fake.rules[i];
    if (rule.times > 0 && --rule.times === 0) fake.rules.splice(i, 1);
    return rule;
  }

  async function control(req, res, pathname, q, body) {
    const json = (status, v) => {
      res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", ...corsHeaders(req) });
      res.end(JSON.stringify(v));
    };
    const route = `${req.method} ${pathname}`;
    switch (route) {
      case "POST /__test/reset": fake.reset(); return json(200, { ok: true });
      case "POST /__test/seed": fake.seed(body); return json(200, { ok: true });
      case "GET /__test/state": return json(200, fake.state);
      case "POST /__test/clock": fake.setClock(body || {}); return json(200, { ok: true, offsetMs: fake.offsetMs, focus: fake.focus });
      case "POST /__test/fail":
        if (!body || typeof body.path !== "string") return json(400, { ok: false, error: "path required" });
        fake.failNext(body); return json(200, { ok: true });
      case "DELETE /__test/fail": fake.clearFailures(); return json(200, { ok: true });
      case "GET /__test/log":
        return json(200, fake.requests({ path: q.path, method: q.method })
          .filter((r) => !q.since || r.seq > Number(q.since))
          .map((r) => ({ ...r, body: shorten(r.body) })));
      case "DELETE /__test/log": fake.clearLog(); return json(200, { ok: true });
      case "GET /__test/uploads": return json(200, fake.uploads);
      default: return json(404, { ok: false, error: "unknown control" });
    }
  }

  async function serveSite(req, res, pathname) {
    let rel = decodePath(pathname).replace(/^\/+/, "");
    const candidates = rel === "" || rel.endsWith("/") ? [rel + "index.html"] : [rel, rel + ".html", rel + "/index.html"];
    for (const c of candidates) {
      for (const root of [...overlays, siteRoot]) {
        const hit = await readInside(root, c);
        if (hit) {
          res.writeHead(200, { "Content-Type": contentType(hit.file), "Cache-Control": "no-store" });
          return res.end(req.method === "HEAD" ? undefined : hit.data);
        }
      }
    }
    res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
    res.end("not found");
  }

  async function onRequest(req, res) {
    // One request per connection: a browser retries a request whose reused
    // connection drops, which would hide an injected "drop".
    res.shouldKeepAlive = false;
    const u = new URL(req.url, "http://x");
    const pathname = u.pathname;
    const q = Object.fromEntries(u.searchParams);
    let raw;
    try {
      raw = await readBody(req);
    } catch (e) {
      if (e.tooLarge && !res.headersSent) {
        res.writeHead(413, { "Content-Type": "application/json; charset=utf-8", Connection: "close", ...corsHeaders(req) });
        res.end(JSON.stringify({ ok: false, error: "请求过大" }));
      }
      return;
    }
    let body = null;
    let badJson = false;
    if (raw.length) {
      const t = raw.toString("utf8");
      try { body = JSON.parse(t); } catch { body = t; badJson = true; }
    }

    if (pathname.startsWith("/__test/")) {
      if (req.method === "OPTIONS") { res.writeHead(204, corsHeaders(req)); return res.end(); }
      return control(req, res, pathname, q, body);
    }

    fake.log.push({
      seq: ++fake.seq, at: Date.now(), method: req.method, path: pathname, query: q,
      headers: { ...req.headers }, body,
    });

    if (req.method === "OPTIONS") {
      res.writeHead(204, corsHeaders(req));
      return res.end();
    }

    const rule = takeRule(req, pathname);
    if (rule && rule.delayMs) await sleep(rule.delayMs);
    if (rule && rule.mode === "drop") { req.socket.destroy(); return; }
    if (rule && rule.mode === "nonjson") {
      res.writeHead(rule.status || 200, { "Content-Type": "text/html; charset=utf-8", ...corsHeaders(req) });
      return res.end("<html><body>502 Bad Gateway</body></html>");
    }
    if (rule && rule.mode === "status") {
      res.writeHead(rule.status || 500, { "Content-Type": "text/plain; charset=utf-8", ...corsHeaders(req) });
      return res.end("Internal Server Error");
    }
    if (rule && rule.mode === "reply") {
      res.writeHead(rule.status || 200, { "Content-Type": "application/json; charset=utf-8", ...corsHeaders(req) });
      return res.end(typeof rule.body === "string" ? rule.body : JSON.stringify(rule.body ?? {}));
    }

    if (pathname.startsWith("/api/")) {
      if (badJson) {
        res.writeHead(400, { "Content-Type": "application/json; charset=utf-8", ...corsHeaders(req) });
        return res.end(JSON.stringify({ ok: false, error: "请求格式不正确" }));
      }
      const out = await fake.api.handle(req, pathname, q, body);
      const headers = { ...corsHeaders(req), "Cache-Control": "no-store" };
      if (out.json) {
        res.writeHead(out.status, { ...headers, "Content-Type": "application/json; charset=utf-8" });
        return res.end(JSON.stringify(out.json));
      }
      res.writeHead(out.status, { ...headers, "Content-Type": out.type });
      return res.end(out.data);
    }

    const stored = fake.files.get(pathname);
    if (stored && (req.method === "GET" || req.method === "HEAD")) {
      res.writeHead(200, { "Content-Type": stored.type, ...corsHeaders(req) });
      return res.end(req.method === "HEAD" ? undefined : stored.data);
    }

    if (browserMode && (req.method === "GET" || req.method === "HEAD")) return serveSite(req, res, pathname);
    res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8", ...corsHeaders(req) });
    res.end("not found");
  }

  fake.http = http.createServer((req, res) => {
    onRequest(req, res).catch((e) => {
      if (!quiet) console.error("[fake-server]", e);
      if (!res.headersSent) {
        res.writeHead(500, { "Content-Type": "application/json; charset=utf-8", ...corsHeaders(req) });
        res.end(JSON.stringify({ ok: false, error: "服务器内部错误" }));
      } else res.destroy();
    });
  });
  fake.http.keepAliveTimeout = 1000;

  const listen = (p) => new Promise((resolve, reject) => {
    const failed = (e) => reject(e);
    fake.http.once("error", failed);
    fake.http.listen(p, host, () => { fake.http.off("error", failed); resolve(); });
  });
  try {
    await listen(port);
  } catch (e) {
    if (!(anyPortIfTaken && e.code === "EADDRINUSE")) throw e;
    await listen(0);
  }
  fake.port = fake.http.address().port;
  fake.url = `http://${host}:${fake.port}`;
  return fake;
}

function parseArgs(argv) {
  const out = { port: null, browserMode: false, host: "127.0.0.1", demo: false, manage: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--browser-mode") out.browserMode = true;
    else if (a === "--demo") out.demo = true;
    else if (a === "--manage") out.manage = true;
    else if (a === "--port") out.port = Number(argv[++i]);
    else if (a.startsWith("--port=")) out.port = Number(a.slice(7));
    else if (a === "--host") out.host = argv[++i];
    else if (a.startsWith("--host=")) out.host = a.slice(7);
    else throw new Error(`unknown argument: ${a}`);
  }
  if (out.port === null) {
    out.anyPortIfTaken = out.demo;
    out.port = out.demo ? DEMO_PORT : DEFAULT_PORT;
  }
  if (!Number.isInteger(out.port) || out.port < 0 || out.port > 65535) throw new Error("bad --port");
  return out;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(`fake-server: ${e.message}\nusage: node tests/fake-server/server.mjs [--port N] [--host H] [--browser-mode] [--demo] [--manage]`);
    process.exit(2);
  }
  const fake = await startFakeServer({ ...args, quiet: false });
  if (args.manage) seedManageFixture(fake);
  if (args.demo) fake.seed(demoSeed(fake.today()));
  console.log(`fake-server listening on ${fake.url}${args.browserMode ? " (browser mode)" : ""}`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
