// What the browser tests and the load benchmark share: the README's file
// server, headless Chromium driven by puppeteer-core, pages of the game.
import { spawn } from "node:child_process";
import { mkdirSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { delimiter, join } from "node:path";

const require = createRequire(import.meta.url);
let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch {
  console.error("puppeteer-core is missing: npm install -g puppeteer-core (see scripts/deps.sh), " +
                "and NODE_PATH set to `npm root -g`");
  process.exit(1);
}

function find_on_path(name) {
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    try {
      if (statSync(join(dir, name)).isFile()) return join(dir, name);
    } catch { /* not in this folder */ }
  }
  throw new Error(`${name} is not on PATH (apt-get install -y ${name})`);
}

// Waits until `probe` returns true, polling; false after `limit_ms`.
export async function wait_for(probe, limit_ms) {
  const end = Date.now() + limit_ms;
  for (;;) {
    if (await probe()) return true;
    if (Date.now() > end) return false;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The README's command: python3's static file server in the web folder.
export function start_server(web_dir) {
  return new Promise((resolve, reject) => {
    const server = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1"],
                         { cwd: web_dir, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    const timer = setTimeout(() => reject(new Error(`no server port in: ${output}`)), 20000);
    server.stdout.on("data", (data) => {
      output += data;
      const match = /port (\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ server, port: Number(match[1]) });
      }
    });
    server.stderr.on("data", () => {});
    server.on("exit", (code) => reject(new Error(`the server ended with ${code}: ${output}`)));
  });
}

// Headless Chromium from PATH with a fresh profile folder, and a home of its
// own beside it (PROFILE-home), since it writes crash reports and caches
// into its home whatever its profile folder.
export async function start_browser(profile) {
  rmSync(profile, { recursive: true, force: true });
  const home = `${profile}-home`;
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"),
                XDG_CACHE_HOME: join(home, ".cache"), XDG_DATA_HOME: join(home, ".local", "share") };
  for (const folder of [env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME, env.XDG_DATA_HOME]) {
    mkdirSync(folder, { recursive: true });
  }
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: find_on_path("chromium"), headless: false, args, env,
                            protocolTimeout: 120000 });
}

// A page that reports its console errors and uncaught exceptions to
// `on_error`; `before_load` runs in the page before its own script. Waits for
// the test interface unless `before_load` is given.
export async function open_page(browser, url, on_error, before_load = null) {
  const page = await browser.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") on_error(message.text());
  });
  page.on("pageerror", (error) => on_error(error.message));
  await page.setViewport({ width: 1000, height: 800 });
  if (before_load) await page.evaluateOnNewDocument(before_load);
  await page.goto(url, { waitUntil: "load" });
  if (before_load) return page;
  if (!await wait_for(() => page.evaluate(() => window.grelmont_test !== undefined), 10000)) {
    throw new Error(`the page at ${url} did not start`);
  }
  return page;
}

const key_names = { SHIFT: 0x10, RETURN: 0x0d, ENTER: 0x0d, SPACE: 0x20, LEFT: 0x25, UP: 0x26,
                    RIGHT: 0x27, DOWN: 0x28, ESCAPE: 0x1b, PAUSE: 0x13 };

// An input script's events as [frame, down, key], for the test interface.
// An input script's events as [frame, down, virtual-key code].
export function parse_script(text) {
  const events = [];
  for (const raw of text.split("\n")) {
    const fields = raw.replace(/#.*/, "").trim().split(/\s+/);
    if (fields.length !== 3) continue;
    const [frame, event, name] = fields;
    const upper = name.toUpperCase();
    let key;
    if (upper in key_names) key = key_names[upper];
    else if (/^[0-9A-Z]$/.test(upper)) key = upper.charCodeAt(0);
    else key = Number(name);
    events.push([Number(frame), event.toLowerCase() === "down", key]);
  }
  return events;
}
