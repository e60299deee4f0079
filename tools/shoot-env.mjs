// What the screenshot tools share: a client environment on a rig's display,
// with a home and runtime folder of its own under the tool's work folder.
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";

// The variables of a rig's env file (`tests/e2e/rig.sh start DIR`).
export function rigEnv(dir) {
  const env = {};
  for (const line of readFileSync(path.join(dir, "env"), "utf8").split("\n")) {
    const m = /^(?:export )?(\w+)='?(.*?)'?$/.exec(line.trim());
    if (m) env[m[1]] = m[2];
  }
  return env;
}

// `vars` go last (the server base, the test script, …).
export function clientEnv(base, name, rigDir, vars) {
  const home = path.join(base, `home${name ? `-${name}` : ""}`);
  const runtime = path.join(base, `run${name ? `-${name}` : ""}`);
  mkdirSync(home, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env, ...rigEnv(rigDir), HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: runtime, LANG: "C.UTF-8", ...vars,
  };
  if (process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  return env;
}
