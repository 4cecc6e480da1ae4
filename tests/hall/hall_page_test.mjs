// The hall-of-fame page in headless Chromium: a recording sent by the desktop
// program (grelmont --submit) is verified, ranked and shown on the page; its
// name, which holds markup, shows as text; Watch plays it in the page, and at
// chosen frames (reached by playing, pausing and seeking back and forth) the
// canvas equals the headless runner's pictures of the recording; the
// downloaded recording is the one sent.
//
// usage: node hall_page_test.mjs GRELMONT_HALL GRELMONT REPLAY ASSETS WEB_DIR WORK_DIR RANDOM_SCRIPT
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { start_browser, wait_for } from "../web/web_page.mjs";
import { check, finish, first_difference, height, width } from "./hall_checks.mjs";

const [hall, grelmont, replay, assets, web_dir, work_dir, random_script] = process.argv.slice(2);

function start_hall(data_dir) {
  return new Promise((resolve, reject) => {
    const server = spawn(hall, ["--listen", "127.0.0.1:0", "--data-dir", data_dir, "--web-dir", web_dir,
                                "--rate", "10000"], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    const timer = setTimeout(() => reject(new Error("the server did not start")), 20000);
    server.stdout.on("data", (data) => {
      output += data;
      if (output.includes("\n")) {
        clearTimeout(timer);
        resolve({ server, port: Number(output.trim()) });
      }
    });
    server.on("exit", (code) => reject(new Error(`the server ended with ${code}`)));
  });
}

rmSync(work_dir, { recursive: true, force: true });
mkdirSync(work_dir, { recursive: true });
const { server, port } = await start_hall(join(work_dir));
let browser = null;
try {
  // The player: settings with submitting on, a name with markup in it.
  const home = join(work_dir, "home");
  mkdirSync(join(home, "config", "grelmont"), { recursive: true });
  const name = "<b>Zed</b>&amp;";
  writeFileSync(join(home, "config", "grelmont", "grelmont.ini"),
                `[online]\nsubmit_runs = true\nplayer_name = ${name}\nhall_server = http://127.0.0.1:${port}\n`);
  const frames = 12000;
  const script = join(work_dir, "run.txt");
  writeFileSync(script, execFileSync(random_script, ["3", String(frames), "normal"]));
  const said = execFileSync(grelmont, ["--submit", script, "--frames", String(frames)],
                            { env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"),
                                     XDG_DATA_HOME: join(home, "data") }, stdio: ["ignore", "pipe", "pipe"] });
  void said;
  const board = await (await fetch(`http://127.0.0.1:${port}/api/leaderboard?mode=normal`)).json();
  check(board.total >= 1, `the run is on the leaderboard (${board.total} entries)`);
  const best = board.entries[0];

  browser = await start_browser(join(work_dir, "profile"));
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") check(false, `no console error: ${m.text()}`); });
  page.on("pageerror", (e) => check(false, `no page error: ${e.message}`));
  await page.setViewport({ width: 1100, height: 1000 });
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "load" });
  check(await wait_for(() => page.evaluate(() => document.querySelectorAll(".board tbody tr").length > 0), 10000),
        "the page lists the run");
  const shown = await page.$eval(".board[data-mode=normal] tbody tr td.name", (td) => ({ text: td.textContent, elements: td.children.length }));
  check(shown.text === name && shown.elements === 0, `the name shows as text: ${JSON.stringify(shown)}`);
  const score = await page.$eval(".board[data-mode=normal] tbody tr td:nth-child(3)", (td) => td.textContent);
  check(score === String(best.score), `the page shows the verified score ${best.score}: ${score}`);

  // Watch: plays by itself, then paused, then seeks.
  await page.click(".board[data-mode=normal] tbody tr button.watch");
  check(await wait_for(() => page.evaluate(() => window.hall_watch.frame() > 40), 10000), "Watch plays");
  await page.select("#speed", "8");
  const before = await page.evaluate(() => window.hall_watch.frame());
  await new Promise((r) => setTimeout(r, 500));
  const after = await page.evaluate(() => window.hall_watch.frame());
  check(after - before > 60, `at 8x half a second plays more than 60 frames (${after - before})`);
  await page.click("#pause");
  const held = await page.evaluate(() => window.hall_watch.frame());
  await new Promise((r) => setTimeout(r, 300));
  check(await page.evaluate(() => window.hall_watch.frame()) === held, "Pause holds the game");

  // The runner's pictures of frames F are the page's after F + 1 frames.
  const at = [7000, 150, 3001, 11998, 640];
  const dir = join(work_dir, "runner");
  mkdirSync(dir, { recursive: true });
  execFileSync(replay, [script, "--frames", String(frames), "--png", dir, "--at", at.join(","), "--assets", assets]);
  for (const frame of at) {
    await page.evaluate((f) => window.hall_watch.seek(f), frame + 1);
    const pixels = Buffer.from(await page.evaluate(() => window.hall_watch.pixels()), "base64");
    const png = join(dir, `frame-${String(frame).padStart(6, "0")}.png`);
    const rgb = execFileSync("convert", [png, "-depth", "8", "rgb:-"], { maxBuffer: 4 * width * height });
    const difference = first_difference(pixels, rgb);
    check(difference === null, `Watch seeked to frame ${frame} shows the runner's picture ${difference ?? ""}`);
  }

  const link = await page.$eval("#download", (a) => a.href);
  const downloaded = await (await fetch(link)).text();
  check(downloaded === readFileSync(script, "utf8"), "the downloaded recording is the one sent");
  const command = await page.$eval("#replay-command", (p) => p.textContent);
  check(command.includes(`--frames ${frames}`), `the page gives the runner's command: ${command}`);
  void readdirSync;
} finally {
  if (browser) await browser.close();
  server.kill("SIGTERM");
}
finish();
