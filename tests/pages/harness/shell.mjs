// Client-mode page set-up: the fifteen page globals and a recording stand-in of
// the page API (window.__TESSLY__), both injected at document start in the main
// frame, the page API only on the local origin. Every invoke reaches the Node
// side through one binding, so calls are recorded across reloads and answers
// are scripted per test.

export const OWN_COMMANDS = [
  "notify", "boot_to", "client_state", "probe_report", "client_action", "open_in_browser", "open_client_window",
];

export function defaultGlobals({ apiBase, label = "main" }) {
  return {
    __API_BASE__: apiBase,
    __WIDGET_OPACITY__: 1,
    __TTS_VOICE__: "",
    __TTS_RATE__: "",
    __REMIND_LOCAL__: {},
    __SOUND_OWNER__: label === "main",
    __CLIENT_VERSION__: "0.1.1",
    __CLIENT_BUILD__: "2026-09-29 20:22",
    __WIDGET_LAYOUT__: null,
    __WIDGET_SCALE__: 1,
    __WIDGET_ANIM__: 1,
    __WIDGET_DOCK__: 1,
    __WIDGET_FADE__: true,
    __WIDGET_AUTOHIDE__: false,
    __WIDGET_WINW__: 0,
  };
}

// Runs in the page at document start (serialised by Playwright).
function pageInit({ globals, origin, label }) {
  if (window.top !== window) return;
  for (const [k, v] of Object.entries(globals)) window[k] = v;
  if (location.origin !== origin) return;

  const handlers = new Map();
  let nextId = 1;
  const invoke = (name, args) =>
    window.__tesslyShellInvoke(String(name), args === undefined ? {} : args).then((r) =>
      r && r.ok ? r.value : Promise.reject(r ? r.error : "no answer"));
  const op = (name, args) => invoke(name, args === undefined ? {} : args);

  const api = {
    invoke,
    listen(event, handler) {
      return invoke("plugin:event|listen", { event }).then(() => {
        const id = nextId++;
        handlers.set(id, { event, handler });
        return () => {
          handlers.delete(id);
          return invoke("plugin:event|unlisten", { event, id });
        };
      });
    },
    window: {
      label,
      minimize: () => op("plugin:window|minimize"),
      toggleMaximize: () => op("plugin:window|toggle_maximize"),
      isMaximized: () => op("plugin:window|is_maximized"),
      close: () => op("plugin:window|close"),
      startDragging: () => op("plugin:window|start_dragging"),
      show: () => op("plugin:window|show"),
      hide: () => op("plugin:window|hide"),
      setSize: (width, height) => op("plugin:window|set_size", { width, height }),
      setPosition: (x, y) => op("plugin:window|set_position", { x, y }),
      setAlwaysOnTop: (on) => op("plugin:window|set_always_on_top", { value: !!on }),
      setIgnoreCursorEvents: (on) => op("plugin:window|set_ignore_cursor_events", { value: !!on }),
    },
    opener: { openUrl: (url) => op("plugin:opener|open_url", { url }) },
  };
  Object.freeze(api.window);
  Object.freeze(api.opener);
  Object.defineProperty(window, "__TESSLY__", { value: Object.freeze(api), enumerable: false });
  // Test hook: deliver a client:// event to this window's listeners.
  Object.defineProperty(window, "__tesslyShellEmit", {
    value: (event, payload) => {
      let n = 0;
      for (const { event: e, handler } of [...handlers.values()]) {
        if (e === event) { n++; try { handler({ event, payload }); } catch (err) { console.error(err); } }
      }
      return n;
    },
  });
}

export class ShellStub {
  constructor(page, { label = "main" } = {}) {
    this.page = page;
    this.label = label;
    this.log = [];
    this.answers = new Map();
    // The widget window's side of `client_action` as the client plays it:
    // `widget_resize` sizes the window to `width` (the monitor's) by the
    // asked height and answers `client://winw` to a widget page (width null:
    // no echo; `echoes` counts the delivered ones); `widget_show` records `visible`.
    this.widget = { width: 1920, visible: null, size: null, echoes: 0 };
  }

  // Scripting: a value resolves, reject(text) rejects, a function (args, call) answers per call
  // (return a value, or throw an Error / return ShellStub.rejection(text) to reject).
  answer(name, valueOrFn) { this.answers.set(name, { kind: "value", v: valueOrFn }); return this; }
  reject(name, text) { this.answers.set(name, { kind: "reject", v: text }); return this; }
  static rejection(text) { return { __reject: String(text) }; }

  async handle(name, args, frameUrl) {
    const call = { name, args, url: frameUrl, at: Date.now() };
    this.log.push(call);
    const a = this.answers.get(name);
    try {
      if (a && a.kind === "reject") return { ok: false, error: String(a.v) };
      let v;
      if (a) v = typeof a.v === "function" ? await a.v(args, call) : a.v;
      else if (name === "client_action") v = await this.clientAction(args);
      else v = this.defaultAnswer(name);
      if (v && typeof v === "object" && "__reject" in v) return { ok: false, error: v.__reject };
      return { ok: true, value: v === undefined ? null : v };
    } catch (e) {
      return { ok: false, error: e && e.message ? e.message : String(e) };
    }
  }

  defaultAnswer(name) {
    if (name === "plugin:window|is_maximized") return false;
    if (!name.startsWith("plugin:") && !OWN_COMMANDS.includes(name)) throw new Error(`Command ${name} not found`);
    return null;
  }

  async clientAction(args) {
    const action = args && args.action;
    if (action === "widget_resize") {
      const v = args.value;
      const height = Math.min(600, Math.max(24, v && typeof v.height === "number" ? v.height : 210));
      const width = this.widget.width;
      this.widget.size = { width: width === null ? 560 : width, height };
      // Sent before the action answers, as the client does.
      if (this.label === "widget" && width !== null) {
        await this.emit("client://winw", width).catch(() => 0);
        this.widget.echoes++;
      }
    } else if (action === "widget_show") {
      this.widget.visible = args.value === true;
    }
    return null;
  }

  calls(name) { return name ? this.log.filter((c) => c.name === name) : [...this.log]; }
  clear() { this.log.length = 0; return this; }

  async waitForCall(name, { timeout = 10_000, where = () => true } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const hit = this.log.find((c) => c.name === name && where(c));
      if (hit) return hit;
      if (Date.now() > end) throw new Error(`no page-API call ${name} within ${timeout} ms; calls: ${this.log.map((c) => c.name).join(", ") || "none"}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  }

  // Sends a client:// event to the page's listeners; resolves with how many got it.
  emit(event, payload) {
    return this.page.evaluate(([e, p]) => (window.__tesslyShellEmit ? window.__tesslyShellEmit(e, p) : 0), [event, payload]);
  }
}

const installed = new WeakMap();

// Installs globals and the page API on a page (once per page); later navigations keep them.
export async function installShell(page, { origin, apiBase, label = "main", globals = {} }) {
  if (installed.has(page)) return installed.get(page);
  const shell = new ShellStub(page, { label });
  await page.exposeBinding("__tesslyShellInvoke", (source, name, args) => {
    if (source.frame !== page.mainFrame()) return { ok: false, error: "not the main frame" };
    return shell.handle(name, args, source.frame.url());
  });
  await page.addInitScript(pageInit, {
    globals: { ...defaultGlobals({ apiBase, label }), ...globals },
    origin,
    label,
  });
  installed.set(page, shell);
  return shell;
}
