// The web build in headless Chromium, against the headless runner.
//
// usage: node web_test.mjs CASE WEB_DIR REPLAY ASSETS WORK_DIR [RANDOM_SCRIPT]
//   title   the title picture on the canvas equals the runner's frame 1
//   script  random scripts of every mode played through the test interface
//           reach the runner's pictures at the same frames (every 61st and
//           around each change of the game's state)
//   keys    real key events start and play a game; a tap is never lost
//   pause   P pauses and resumes, a hidden page pauses
//   sound   the audio starts with the first key press, the game's sounds play,
//           pausing holds them
//   size    the page with either module and the data at most 2 MB; the picture's
//           scale in the window
//   scalar  the script case again on the module without SIMD (?simd=off)
// (The load time is measured by bench/web_load_bench.mjs.)
// Every case fails on an error in the browser's console.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, statSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { open_page as open_checked_page, parse_script, start_browser, start_server, wait_for } from "./web_page.mjs";

const [test_case, web_dir, replay, assets, work_dir, random_script] = process.argv.slice(2);
const width = 640;
const height = 480;

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok" : "FAIL"}: ${what}`);
  if (!ok) failures += 1;
}

// Console errors and uncaught exceptions of the page count as failures.
function open_page(browser, url, before_load = null) {
  return open_checked_page(browser, url, (text) => check(false, `no console error: ${text}`), before_load);
}

// The runner's pictures of the frames as RGB bytes, by frame.
function runner_pictures(script_path, frames, at) {
  const dir = join(work_dir, "runner");
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  execFileSync(replay, [script_path, "--frames", String(frames), "--png", dir, "--at", at.join(","),
                        "--assets", assets]);
  const pictures = new Map();
  for (const name of readdirSync(dir)) {
    const frame = Number(/frame-(\d+)\.png/.exec(name)[1]);
    pictures.set(frame, execFileSync("convert", [join(dir, name), "-depth", "8", "rgb:-"],
                                     { maxBuffer: 4 * width * height }));
  }
  return pictures;
}

// The first pixel where RGBA bytes and an RGB picture differ, or null.
function first_difference(rgba, rgb) {
  if (rgba.length !== width * height * 4) return `the canvas holds ${rgba.length} bytes`;
  for (let i = 0; i < width * height; ++i) {
    for (let c = 0; c < 3; ++c) {
      if (rgba[4 * i + c] !== rgb[3 * i + c]) {
        return `pixel (${i % width}, ${Math.floor(i / width)}) channel ${c}: ` +
               `${rgba[4 * i + c]} against ${rgb[3 * i + c]}`;
      }
    }
  }
  return null;
}

const canvas_bytes = (base64) => Buffer.from(base64, "base64");


async function case_title(browser, base) {
  const script = join(work_dir, "empty.txt");
  writeFileSync(script, "");
  const pictures = runner_pictures(script, 2, [1]);
  const page = await open_page(browser, `${base}/?test=steps`);
  await page.evaluate(() => window.grelmont_test.step(2));
  const pixels = await page.evaluate(() => window.grelmont_test.pixels());
  const difference = first_difference(canvas_bytes(pixels), pictures.get(1));
  check(difference === null, `the title picture equals the runner's frame 1 ${difference ?? ""}`);
  const bare = await open_page(browser, `${base}/?test=steps`, () => { delete window.WebAssembly; });
  const said = await bare.$eval("#message", (e) => getComputedStyle(e).display !== "none" ? e.textContent : "");
  check(/needs WebAssembly/.test(said), `a browser without WebAssembly gets a clear message: "${said}"`);
}

// The module the page fetched.
function module_loaded(page) {
  return page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name)
                              .filter((name) => name.endsWith(".wasm")).map((name) => name.split("/").pop()));
}

// The frames whose step changes the game's state, and the two after each:
// where a picture is built on the pictures before it (the waiting screens,
// the stage setup), from the runner's trace.
function state_changes(script_path, frames) {
  const trace = join(work_dir, "states.jsonl");
  execFileSync(replay, [script_path, "--frames", String(frames), "--trace", trace, "--assets", assets]);
  const states = readFileSync(trace, "utf8").trim().split("\n").map((line) => JSON.parse(line).state);
  const frames_at = [];
  for (let f = 1; f < states.length; ++f) {
    if (states[f] !== states[f - 1]) frames_at.push(f, f + 1, f + 2);
  }
  return frames_at.filter((f) => f < frames);
}

async function case_script(browser, base, before_load = null, module = "grelmont.wasm") {
  const frames = 2400;
  for (const [seed, mode] of [[21, "normal"], [22, "invader"], [23, "versus"], [24, "mixed"]]) {
    const script_path = join(work_dir, `script-${seed}.txt`);
    const text = execFileSync(random_script, [String(seed), String(frames), mode]).toString();
    writeFileSync(script_path, text);
    const stops = new Set(state_changes(script_path, frames));
    for (let f = 1; f < frames; f += 61) stops.add(f);
    const at = [...stops].sort((a, b) => a - b);
    const pictures = runner_pictures(script_path, frames, at);
    const page = await open_page(browser, `${base}/?test=steps`, before_load);
    if (before_load) await wait_for(() => page.evaluate(() => window.grelmont_test !== undefined), 10000);
    const loaded = await module_loaded(page);
    check(loaded.length === 1 && loaded[0] === module, `the page loaded ${module}: ${loaded.join(", ")}`);
    // Each stop: the events up to the frame, the steps, the picture.
    const canvases = await page.evaluate((events, at) => {
      const t = window.grelmont_test;
      const stops = [];
      let next = 0;
      let frame = 0;
      for (const stop of at) {
        for (; frame <= stop; ++frame) {
          for (; next < events.length && events[next][0] === frame; ++next) {
            t.key(events[next][2], events[next][1]);
          }
          t.step(1);
        }
        stops.push(t.pixels());
      }
      return stops;
    }, parse_script(text), at);
    let first = null;
    for (let i = 0; i < at.length && first === null; ++i) {
      const difference = first_difference(canvas_bytes(canvases[i]), pictures.get(at[i]));
      if (difference !== null) first = `frame ${at[i]}: ${difference}`;
    }
    check(first === null, `${mode} script (seed ${seed}): ${at.length} pictures equal the runner's ${first ?? ""}`);
    await page.close();
  }
}

async function state_of(page) {
  return page.evaluate(() => {
    const t = window.grelmont_test;
    return { frames: t.frames(), state: t.state(), mode: t.mode(), hero_x: t.hero_x(),
             paused: t.paused(), ended: t.ended() };
  });
}

async function case_keys(browser, base) {
  const page = await open_page(browser, `${base}/?test=watch`);
  const t = () => state_of(page);
  check(await wait_for(async () => (await t()).state === 0, 5000), "the title screen shows");
  // A tap: down and up before the next frame; the game still sees it.
  for (const [key, mode] of [["ArrowRight", 1], ["ArrowRight", 2], ["KeyZ", 1]]) {
    await page.keyboard.press(key);
    check(await wait_for(async () => (await t()).mode === mode, 3000), `a tap of ${key} selects mode ${mode}`);
  }
  await page.keyboard.press("ArrowLeft");
  check(await wait_for(async () => (await t()).mode === 0, 3000), "a tap of ArrowLeft selects normal mode");
  await page.keyboard.press("ArrowUp");
  check(await wait_for(async () => (await t()).state === 2, 3000), "Up starts a game in normal mode");
  const start_x = (await t()).hero_x;
  await page.keyboard.down("ArrowRight");
  check(await wait_for(async () => (await t()).hero_x >= start_x + 200, 5000), "holding Right moves the hero");
  await page.keyboard.up("ArrowRight");
  const stopped_x = (await t()).hero_x;
  await new Promise((resolve) => setTimeout(resolve, 200));
  check((await t()).hero_x === stopped_x, "releasing Right stops the hero");
  await page.keyboard.down("ArrowUp");
  const scored = await wait_for(() => page.evaluate(() => window.grelmont_test.score() > 0), 20000);
  check(scored, `holding Up fires and scores ${JSON.stringify(await t())}`);
  await page.keyboard.up("ArrowUp");
  await page.keyboard.press("Escape");
  check(await wait_for(async () => (await t()).ended, 3000), "Escape ends the game");
  await page.keyboard.press("Space");
  check(await wait_for(async () => { const s = await t(); return !s.ended && s.state === 0; }, 3000),
        "a key after the end starts a new game on the title screen");
}

async function resumes(page) {
  const before = (await state_of(page)).frames;
  return wait_for(async () => (await state_of(page)).frames > before + 3, 10000);
}

async function frames_advance(page, ms) {
  const before = (await state_of(page)).frames;
  await new Promise((resolve) => setTimeout(resolve, ms));
  return (await state_of(page)).frames - before;
}

async function case_pause(browser, base) {
  const page = await open_page(browser, `${base}/?test=watch`);
  check(await wait_for(async () => (await state_of(page)).frames > 10, 10000), "the game runs");
  await page.keyboard.press("KeyP");
  check((await state_of(page)).paused, "P pauses");
  check(await frames_advance(page, 400) === 0, "no frame runs while paused");
  const overlay = await page.$eval("#overlay", (e) => getComputedStyle(e).display);
  check(overlay !== "none", "the page says that the game is paused");
  await page.keyboard.press("KeyP");
  check(await resumes(page), "P again resumes");
  // Another tab in front hides the page.
  const other = await browser.newPage();
  await other.bringToFront();
  const hidden = await wait_for(() => page.evaluate(() => document.hidden), 5000);
  check(hidden, "the page is hidden behind another tab");
  check(await wait_for(async () => (await state_of(page)).paused, 3000), "a hidden page pauses");
  await page.bringToFront();
  await wait_for(() => page.evaluate(() => !document.hidden), 5000);
  check(await frames_advance(page, 400) === 0, "it stays paused when shown again");
  await page.keyboard.press("KeyP");
  check(await resumes(page), "and P resumes");
}

async function case_sound(browser, base) {
  const page = await open_page(browser, `${base}/?test=watch`);
  const audio = () => page.evaluate(() => window.grelmont_test.audio_state());
  const started = () => page.evaluate(() => window.grelmont_test.sounds_started());
  check(await wait_for(async () => (await state_of(page)).state === 0, 5000), "the title screen shows");
  check(await audio() === "none", "no audio before a key press");
  await page.keyboard.press("ArrowRight");
  check(await wait_for(async () => await audio() === "running", 5000), "the first key press starts the audio");
  check(await wait_for(async () => await started() >= 1, 3000), "moving the cursor plays its sound");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.down("KeyX");
  const before = await started();
  check(await wait_for(async () => await started() > before + 3, 10000),
        "invader mode's fire and march play sounds");
  await page.keyboard.up("KeyX");
  await page.keyboard.press("KeyP");
  check(await wait_for(async () => await audio() === "suspended", 3000), "pausing holds the sound");
  await page.keyboard.press("KeyP");
  check(await wait_for(async () => await audio() === "running", 3000), "resuming lets it go on");
}

async function case_size(browser, base) {
  // A load fetches the page, its script and one of the two modules.
  const modules = readdirSync(web_dir).filter((name) => name.endsWith(".wasm"));
  check(modules.length === 2, `two modules, with SIMD and without: ${modules.join(", ")}`);
  const page_bytes = statSync(join(web_dir, "index.html")).size + statSync(join(web_dir, "grelmont.js")).size;
  for (const name of modules) {
    const total = page_bytes + statSync(join(web_dir, name)).size;
    check(total <= 2 * 1024 * 1024, `the page with ${name} takes ${total} bytes, at most 2 MB`);
  }
  // The largest whole factor that fits, centred.
  const page = await open_page(browser, `${base}/?test=watch`);
  for (const [view_width, view_height, factor] of [[1000, 800, 1], [1400, 1050, 2], [2000, 1600, 3]]) {
    await page.setViewport({ width: view_width, height: view_height });
    const measure = () => page.$eval("#screen", (e) => e.getBoundingClientRect().toJSON());
    await wait_for(async () => (await measure()).width === 640 * factor, 3000);
    const box = await measure();
    const centred = Math.abs(box.left + box.width / 2 - view_width / 2) <= 1;
    check(box.width === 640 * factor && box.height === 480 * factor && centred,
          `in ${view_width} x ${view_height} the picture is ${box.width} x ${box.height} at ${box.left}, ` +
          `${factor} times its size and centred`);
  }
}

// A browser without wasm SIMD: the page's check of a SIMD function fails.
async function case_scalar(browser, base) {
  await case_script(browser, base, () => { WebAssembly.validate = () => false; }, "grelmont-scalar.wasm");
}

const cases = { title: case_title, script: case_script, keys: case_keys, pause: case_pause,
                sound: case_sound, size: case_size, scalar: case_scalar };
if (!(test_case in cases)) {
  console.error(`unknown case ${test_case}; cases: ${Object.keys(cases).join(", ")}`);
  process.exit(2);
}
mkdirSync(work_dir, { recursive: true });
const { server, port } = await start_server(web_dir);
let browser = null;
try {
  browser = await start_browser(join(work_dir, "profile"));
  await cases[test_case](browser, `http://127.0.0.1:${port}`);
} catch (error) {
  check(false, `the case ran through: ${error.stack || error}`);
} finally {
  if (browser) await browser.close();
  server.kill();
}
console.log(failures === 0 ? `${test_case}: all checks passed` : `${test_case}: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
