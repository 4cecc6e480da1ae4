// A live match watched from the hall-of-fame page in headless Chromium: two
// headless players play a room's versus match through grelmont-server on
// 127.0.0.1; the page lists it, its Watch joins in the middle, catches up,
// follows a few seconds behind, and ends on the runner's picture of the
// match's last frame. The ended match is then a recent match whose Watch
// plays to the same picture.
//
// usage: node hall_live_page_test.mjs GRELMONT_SERVER GRELMONT REPLAY ASSETS WEB_DIR WORK_DIR RANDOM_SCRIPT
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

import { start_browser, wait_for } from "../web/web_page.mjs";
import { check, finish, first_difference, height, width } from "./hall_checks.mjs";

const [server_program, grelmont, replay, assets, web_dir, work_dir, random_script] = process.argv.slice(2);
const frames = 1200;

function free_port() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts a program; resolves once a line of its `stream` matches `pattern`.
function start(program, args, stream, pattern, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd: work_dir, env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${program} did not say ${pattern}: ${text}`)), 20000);
    child[stream].on("data", (data) => {
      text += data;
      const match = pattern.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve({ child, match });
      }
    });
    child.on("exit", (code) => reject(new Error(`${program} ended with ${code}: ${text}`)));
  });
}

const ended = (child) => new Promise((resolve) => {
  if (child.exitCode !== null) resolve(child.exitCode);
  else child.on("exit", (code) => resolve(code));
});

rmSync(work_dir, { recursive: true, force: true });
mkdirSync(work_dir, { recursive: true });
for (const name of ["GM2.bmp", "cell111.bmp"]) copyFileSync(join(assets, name), join(work_dir, name));
const script = join(work_dir, "match.txt");
writeFileSync(script, execFileSync(random_script, ["41", String(frames), "versus"]));
const pictures = join(work_dir, "runner");
mkdirSync(pictures, { recursive: true });
execFileSync(replay, [script, "--frames", String(frames), "--png", pictures, "--at", String(frames - 1), "--assets", assets]);
const last_picture = execFileSync("convert", [join(pictures, `frame-${String(frames - 1).padStart(6, "0")}.png`), "-depth", "8", "rgb:-"],
                                  { maxBuffer: 4 * width * height });

const port = await free_port();
const { child: server } = await start(server_program, ["--listen", `127.0.0.1:${port}`, "--data-dir", work_dir,
                                                       "--web-dir", web_dir], "stderr", /answering on/);
let browser = null;
const players = [];
try {
  const peer = ["--headless", "--script", script, "--frames", String(frames), "--frame-ms", "30"];
  const ice = { GRELMONT_ICE_ADDRESSES: "127.0.0.1" };
  const host = await start(grelmont, ["--host", "--server", `127.0.0.1:${port}`, ...peer], "stdout",
                           /room code: (\S+)\nwatch code: (\S+)\n/, ice);
  players.push(host.child);
  const [, room_code, watch_code] = host.match;
  const joiner = spawn(grelmont, ["--join", room_code, "--server", `127.0.0.1:${port}`, ...peer],
                       { cwd: work_dir, env: { ...process.env, ...ice }, stdio: "ignore" });
  players.push(joiner);

  browser = await start_browser(join(work_dir, "profile"));
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") check(false, `no console error: ${m.text()}`); });
  page.on("pageerror", (e) => check(false, `no page error: ${e.message}`));
  await page.setViewport({ width: 1100, height: 1400 });
  // In the middle of the match: the page lists it once a third is played.
  // (Asked four times a second: the server answers one address 20 times a second.)
  const middle = async () => {
    await new Promise((r) => setTimeout(r, 250));
    const list = await (await fetch(`http://127.0.0.1:${port}/api/live`)).json();
    return (list.matches || []).some((m) => m.frames > frames / 3);
  };
  check(await wait_for(middle, 60000), "the match is a third played");
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "load" });
  const row = `#live tbody tr[data-code="${watch_code}"] button.watch`;
  check(await wait_for(async () => (await page.$(row)) !== null, 10000), `the page lists the live match ${watch_code}`);
  await page.click(row);
  // What was missed plays at once; then the watch stays a few seconds behind.
  check(await wait_for(() => page.evaluate(() => window.hall_watch.frame() > 300), 5000), "Watch catches up at full speed");
  await new Promise((r) => setTimeout(r, 3000));
  const gap = await page.evaluate(() => window.hall_watch.frames() - window.hall_watch.frame());
  check(gap >= 50 && gap <= 250, `it follows a few seconds behind the players (${gap} frames)`);
  check(await wait_for(() => page.evaluate(() => window.hall_watch.live_ended()), 90000), "the page sees the match end");
  check(await wait_for(() => page.evaluate((n) => window.hall_watch.frame() === n, frames), 10000),
        `Watch plays to the match's last frame (${await page.evaluate(() => window.hall_watch.frame())})`);
  const pixels = Buffer.from(await page.evaluate(() => window.hall_watch.pixels()), "base64");
  const difference = first_difference(pixels, last_picture);
  check(difference === null, `the live watch ends on the runner's last picture ${difference ?? ""}`);
  for (const [i, p] of players.entries()) check(await ended(p) === 0, `player ${i + 1} ended with 0`);

  // The recent match, with its recording.
  const recent = "#recent tbody tr button.watch";
  check(await wait_for(async () => (await page.$(recent)) !== null, 10000), "the page lists the recent match");
  await page.click(recent);
  check(await wait_for(() => page.evaluate((n) => window.hall_watch.frames() === n && !window.hall_watch.live_ended(), frames), 10000),
        "Watch of the recent match starts");
  await page.evaluate((n) => window.hall_watch.seek(n), frames);
  const again = Buffer.from(await page.evaluate(() => window.hall_watch.pixels()), "base64");
  check(first_difference(again, last_picture) === null, "the recent match ends on the same picture");
  const link = await page.$eval("#download", (a) => a.href);
  const recording = await (await fetch(link)).text();
  const trace = join(work_dir, "recorded.jsonl");
  writeFileSync(join(work_dir, "recording.txt"), recording);
  execFileSync(replay, [join(work_dir, "recording.txt"), "--frames", String(frames), "--trace", trace, "--assets", assets]);
  const reference = join(work_dir, "reference.jsonl");
  execFileSync(replay, [script, "--frames", String(frames), "--trace", reference, "--assets", assets]);
  const last = (file) => execFileSync("tail", ["-n", "1", file]).toString();
  check(last(trace) === last(reference), "the recording replays to the runner's last trace line");
} finally {
  if (browser) await browser.close();
  for (const p of players) p.kill("SIGTERM");
  server.kill("SIGTERM");
}
finish();
