// Stand-in for the client's local origin: serves web/ by the page set's path
// rules (query ignored, one trailing "/" dropped, percent-decoding, then the
// path, path.html, path/index.html and finally the boot page /index.html).
// Overlays are extra folders mounted at a prefix, looked up first (test pages).
import http from "node:http";
import path from "node:path";
import { REPO } from "../../fake-server/server.mjs";
import { contentType, decodePath, readInside } from "../../fake-server/files.mjs";

export function candidatesFor(rawPath) {
  let p = rawPath;
  if (p.endsWith("/")) p = p.slice(0, -1);
  p = decodePath(p);
  p = p === "" ? "index.html" : p.replace(/^\//, "");
  return [p, `${p}.html`, `${p}/index.html`, "index.html"];
}

export async function startLocalOrigin({ root = path.join(REPO, "web"), overlays = [] } = {}) {
  async function find(key) {
    for (const o of overlays) {
      if (key.startsWith(o.at)) {
        const hit = await readInside(o.dir, key.slice(o.at.length));
        if (hit) return hit;
      }
    }
    return readInside(root, key);
  }

  const server = http.createServer(async (req, res) => {
    try {
      const pathname = new URL(req.url, "http://x").pathname;
      for (const key of candidatesFor(pathname)) {
        // Asset keys are exact paths; nothing with "." or ".." segments can match one.
        if (key.split("/").some((s) => s === ".." || s === ".")) continue;
        const hit = await find(key);
        if (hit) {
          res.writeHead(200, { "Content-Type": contentType(hit.file), "Cache-Control": "no-store" });
          return res.end(req.method === "HEAD" ? undefined : hit.data);
        }
      }
      res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
      res.end("not found");
    } catch {
      if (!res.headersSent) res.writeHead(500);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}
