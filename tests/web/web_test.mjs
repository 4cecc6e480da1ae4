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
//           pausing holds them, a volume changed in the menu ticks at once
//   size    the page with either module and the data at most 2 MB; the picture's
//           scale in the window
//   scalar  the script case again on the module without SIMD (?simd=off)
//   touch   a phone: played, paused and a key changed by touch, against the runner
//   phone   a 360-pixel-wide phone: the menu's text and the touch labels read
//   gamepad a pad through the Gamepad API starts, pauses into the menu and resumes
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
    // The same stops again on a new game, each stretch played in one call
    // (play), which hands the module the events of many frames at once.
    await page.reload({ waitUntil: "load" });
    await wait_for(() => page.evaluate(() => window.grelmont_test !== undefined), 10000);
    const played = await page.evaluate((events, at) => {
      const t = window.grelmont_test;
      return at.map((stop) => {
        t.play(events.filter((e) => e[0] >= t.frames() && e[0] <= stop), stop + 1);
        return t.pixels();
      });
    }, parse_script(text), at);
    for (const [how, shown] of [["step", canvases], ["play", played]]) {
      let first = null;
      for (let i = 0; i < at.length && first === null; ++i) {
        const difference = first_difference(canvas_bytes(shown[i]), pictures.get(at[i]));
        if (difference !== null) first = `frame ${at[i]}: ${difference}`;
      }
      check(first === null,
            `${mode} script (seed ${seed}, by ${how}): ${at.length} pictures equal the runner's ${first ?? ""}`);
    }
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

// The menu's frame: its orange left edge at x 48 and 49, beside the dimmed picture.
// The menu's frame, of its usual layout or of its large one.
async function shows_menu(page) {
  const frame_at = (x) => page.evaluate((x) => Array.from(
    document.getElementById("screen").getContext("2d").getImageData(x, 240, 1, 1).data), x);
  for (const x of [48, 8]) {
    const [r, g, b] = await frame_at(x);
    if (r > 200 && g > 100 && g < 200 && b < 80) return true;
  }
  return false;
}

async function case_pause(browser, base) {
  const page = await open_page(browser, `${base}/?test=watch`);
  check(await wait_for(async () => (await state_of(page)).frames > 10, 10000), "the game runs");
  await page.keyboard.press("KeyP");
  check((await state_of(page)).paused, "P pauses");
  check(await frames_advance(page, 400) === 0, "no frame runs while paused");
  check(await shows_menu(page), "the menu shows over the paused picture");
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
  // The menu holds the game's sounds; the audio plays only its own tick.
  const loudest = () => page.evaluate(() => window.grelmont_test.take_loudest());
  check(await wait_for(async () => await audio() === "suspended", 3000), "pausing holds the sound");
  await loudest();
  await new Promise((resolve) => setTimeout(resolve, 600));
  check(await loudest() === 0, "nothing plays while paused");
  // M in the menu switches the one sound state that the Mute row shows; a
  // group's volume from Options reaches the mix and the kept settings.
  const sound_state = () => page.evaluate(() => {
    const t = window.grelmont_test;
    return { muted: t.muted(), mute_row: t.setting(1), march: t.setting(6), effects_gain: t.group_gain(0),
             march_gain: t.group_gain(1), settings: t.settings() };
  });
  await page.keyboard.press("KeyM");
  let state = await sound_state();
  check(state.muted && state.mute_row === 1, `M in the menu mutes and the Mute row shows it: ${JSON.stringify(state)}`);
  await page.keyboard.press("KeyM");
  state = await sound_state();
  check(!state.muted && state.mute_row === 0, "M again switches the sound on");
  for (const key of ["ArrowDown", "Enter", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown",
                     "ArrowLeft"]) await page.keyboard.press(key);
  check(await wait_for(async () => await loudest() > 0.01, 1000) && (await state_of(page)).paused,
        "the new volume's tick is heard at once, in the menu");
  check(await wait_for(async () => await audio() === "suspended", 3000), "then the sound holds again");
  state = await sound_state();
  check(state.march === 90 && state.march_gain === Math.floor(state.effects_gain * 90 / 100) &&
        /march_volume = 90/.test(state.settings || ""),
        `the march's volume down in Options: in the mix and kept: ${JSON.stringify(state)}`);
  await page.keyboard.press("KeyP");
  check(await wait_for(async () => await audio() === "running", 3000), "resuming lets it go on");
  check(!(await sound_state()).muted, "the sound is on after the menu");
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

// A phone: 390 x 844, touch. A game started and played by touch (the hero
// moving and firing at once) equals the runner's pictures of the same keys;
// the touch MENU button pauses into the menu, whose touch buttons bind the
// hero's fire to Return (moved from the time stop, confirmed), kept in
// localStorage and bound after a new load; the page neither scrolls nor zooms.
async function case_touch(browser, base) {
  const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
  const page = await open_page(browser, `${base}/?test=steps`);
  await page.setViewport(phone);
  await page.goto(`${base}/?test=steps`, { waitUntil: "load" });
  await wait_for(() => page.evaluate(() => window.grelmont_test !== undefined), 10000);
  const cdp = await page.target().createCDPSession();
  const centre_of = (label) => page.evaluate((label) => {
    const button = [...document.querySelectorAll(".pad button.shown")].find((b) => b.textContent === label);
    if (!button) return null;
    const r = button.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, label);
  // The touches held, by id; each change sends all of them, as a screen does.
  const held = new Map();
  async function touch(type, id, label) {
    if (type === "touchStart") {
      const at = await centre_of(label);
      if (at === null) throw new Error(`no touch button ${label} on this screen`);
      held.set(id, { x: at.x, y: at.y, id });
    }
    const points = [...held.values()];
    if (type === "touchEnd") held.delete(id);
    await cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [...held.values()] : points });
  }
  const t = (f) => page.evaluate(f);
  const frames = () => t(() => window.grelmont_test.frames());
  const step = (n) => page.evaluate((n) => window.grelmont_test.step(n), n);
  const script = [];
  async function press(id, label, key) {
    script.push(`${await frames()} down ${key}`);
    await touch("touchStart", id, label);
  }
  async function let_go(id, key) {
    script.push(`${await frames()} up ${key}`);
    await touch("touchEnd", id);
  }
  const at = [];
  const canvases = new Map();
  async function picture() {
    const f = (await frames()) - 1;
    at.push(f);
    canvases.set(f, await t(() => window.grelmont_test.pixels()));
  }

  await step(2);
  await picture();
  await press(1, "FIRE", "UP");
  await step(2);
  await let_go(1, "UP");
  await step(40);
  check(await t(() => window.grelmont_test.state()) === 2, "FIRE touched on the title screen starts a game");
  await picture();
  const start_x = await t(() => window.grelmont_test.hero_x());
  await press(1, "\u25b6", "RIGHT");
  await press(2, "FIRE", "UP");
  await step(6);
  await picture();
  await step(20);
  await picture();
  await let_go(2, "UP");
  await let_go(1, "RIGHT");
  await step(3);
  await picture();
  const moved = (await t(() => window.grelmont_test.hero_x())) > start_x;
  check(moved, "the hero moved right while a second touch fired");

  // The menu by touch: MENU, then Options, Keys, the third row, and the
  // new key OK (Return), which the time stop has: moved on confirmation.
  await touch("touchStart", 1, "MENU");
  await touch("touchEnd", 1);
  check(await t(() => window.grelmont_test.paused()), "MENU pauses");
  check(await shows_menu(page), "the menu shows");
  for (const label of ["\u25bc", "OK", "OK", "\u25bc", "\u25bc", "OK", "OK", "OK"]) {
    await touch("touchStart", 1, label);
    await touch("touchEnd", 1);
  }
  const kept = await t(() => window.grelmont_test.settings());
  check(/^hero_fire = Return$/m.test(kept || "") && /^time_stop = $/m.test(kept || ""),
        `the new key is kept in localStorage: ${JSON.stringify(kept)}`);
  await touch("touchStart", 1, "MENU");
  await touch("touchEnd", 1);
  check(!(await t(() => window.grelmont_test.paused())), "MENU again resumes");
  // The touch buttons press the game's keys whatever the keyboard's bindings.
  await press(1, "FIRE", "UP");
  await step(5);
  await let_go(1, "UP");
  await step(2);
  await picture();

  const last = await frames();
  const script_path = join(work_dir, "touch.txt");
  writeFileSync(script_path, script.join("\n") + "\n");
  const pictures = runner_pictures(script_path, last, at);
  let first = null;
  for (const f of at) {
    const difference = first_difference(canvas_bytes(canvases.get(f)), pictures.get(f));
    if (difference !== null && first === null) first = `frame ${f}: ${difference}`;
  }
  check(first === null, `${at.length} pictures of the touch game equal the runner's ${first ?? ""}`);

  // A swipe and a pinch: the page stays put.
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: 200, y: 300, id: 5 }, { x: 220, y: 320, id: 6 }] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: 100, y: 50, id: 5 }, { x: 380, y: 700, id: 6 }] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  const view = await t(() => ({ x: window.scrollX, y: window.scrollY, scale: window.visualViewport.scale }));
  check(view.x === 0 && view.y === 0 && view.scale === 1, `no scroll or zoom: ${JSON.stringify(view)}`);
  for (const [w, h] of [[390, 844], [844, 390]]) {
    await page.setViewport({ ...phone, width: w, height: h });
    await new Promise((resolve) => setTimeout(resolve, 200));
    const box = await page.$eval("#screen", (e) => e.getBoundingClientRect().toJSON());
    const fits = box.left >= 0 && box.top >= 0 && box.right <= w + 0.5 && box.bottom <= h + 0.5;
    const large = box.width >= (w > h ? 0.5 * w : 0.95 * w) || box.height >= 0.5 * h;
    check(fits && large, `in ${w} x ${h} the picture fills its place: ${JSON.stringify(box)}`);
  }

  // A new load keeps the binding: Return starts the game from the keyboard;
  // and the kept high score is the game's.
  const watch = await open_page(browser, `${base}/?test=watch`,
                                () => localStorage.setItem("grelmont.high_score", "1234"));
  await watch.setViewport(phone);
  check(await wait_for(() => watch.evaluate(() => window.grelmont_test?.state() === 0), 10000), "the title again");
  await watch.keyboard.press("Enter");
  check(await wait_for(() => watch.evaluate(() => window.grelmont_test.state() === 2), 3000),
        "after a new load Return fires, and so starts the game");
  check(await watch.evaluate(() => window.grelmont_test.high_score()) === 1234, "the kept high score is the game's");
}

// A phone's portrait screen, 360 CSS pixels wide: the menu takes its large
// layout, so that its text reads there (the focused entry's capitals at
// least 9 CSS pixels high), the focused entry marked by its bar and pointer
// besides its colour; the touch buttons' labels are at least 14 CSS pixels
// and none is cut.
async function case_phone(browser, base) {
  const phone = { width: 360, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
  const page = await open_page(browser, `${base}/?test=watch`);
  await page.setViewport(phone);
  await page.goto(`${base}/?test=watch`, { waitUntil: "load" });
  await wait_for(() => page.evaluate(() => window.grelmont_test !== undefined), 10000);
  check(await wait_for(async () => (await state_of(page)).frames > 5, 10000), "the game runs");
  const labels_read = async (what) => {
    const labels = await page.evaluate(() => [...document.querySelectorAll(".pad button.shown")].map((b) => ({
      text: b.textContent, size: parseFloat(getComputedStyle(b).fontSize), cut: b.scrollWidth > b.clientWidth })));
    check(labels.length > 0 && labels.every((l) => l.size >= 14 && !l.cut),
          `${what}: the touch labels read and none is cut: ${JSON.stringify(labels)}`);
  };
  await labels_read("the title screen");
  await page.keyboard.press("KeyP");
  check(await wait_for(async () => (await state_of(page)).paused, 3000), "P pauses");
  check(await wait_for(() => shows_menu(page), 3000), "the menu shows");
  const focused = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, 640, 480).data;
    const is = (i, r, g, b) => Math.abs(data[i] - r) < 24 && Math.abs(data[i + 1] - g) < 24 && Math.abs(data[i + 2] - b) < 24;
    let top = -1, bottom = -1, left = 640;
    for (let y = 0; y < 480; ++y) {
      for (let x = 0; x < 640; ++x) {
        const i = (y * 640 + x) * 4;
        if (is(i, 255, 255, 0)) {
          if (top < 0) top = y;
          bottom = y;
          left = Math.min(left, x);
        }
      }
    }
    // The bar: behind the focused row, right of its text, another colour
    // than the page's above it, and blue.
    const at = (x, y) => Array.from(data.subarray((y * 640 + x) * 4, (y * 640 + x) * 4 + 3));
    const bar = at(600, top + 4), page = at(600, top - 40);
    return { top, bottom, left, bar, page, scale: canvas.getBoundingClientRect().width / 640 };
  });
  const high = (focused.bottom - focused.top + 1) * focused.scale;
  check(focused.top >= 0 && high >= 9, `the focused entry's text is ${high.toFixed(1)} CSS pixels high: ${JSON.stringify(focused)}`);
  const { bar, page: behind } = focused;
  check(focused.left < 40 && bar[2] > bar[0] + 60 && bar.some((v, i) => Math.abs(v - behind[i]) > 40),
        "the focused entry has its bar and its pointer besides its colour");
  await labels_read("the menu");
}

// A pad through the Gamepad API (a stand-in pad the page polls): A starts
// and fires, Back pauses into the menu, B there resumes.
async function case_gamepad(browser, base) {
  const page = await open_page(browser, `${base}/?test=watch`, () => {
    window.test_pad = { connected: true, buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    navigator.getGamepads = () => [window.test_pad];
  });
  await wait_for(() => page.evaluate(() => window.grelmont_test !== undefined), 10000);
  const button = (index, pressed) => page.evaluate((index, pressed) => {
    window.test_pad.buttons[index] = { pressed, value: pressed ? 1 : 0 };
  }, index, pressed);
  const tap = async (index) => {
    await button(index, true);
    await new Promise((resolve) => setTimeout(resolve, 150));
    await button(index, false);
    await new Promise((resolve) => setTimeout(resolve, 150));
  };
  check(await wait_for(async () => (await state_of(page)).state === 0, 5000), "the title screen shows");
  await tap(0);
  check(await wait_for(async () => (await state_of(page)).state === 2, 3000), "the pad's A starts a game");
  await tap(8);
  check(await wait_for(async () => (await state_of(page)).paused, 3000), "the pad's Back pauses");
  check(await shows_menu(page), "into the menu");
  await tap(1);
  check(await resumes(page), "B on the menu's main page resumes");
}

// A browser without wasm SIMD: the page's check of a SIMD function fails.
async function case_scalar(browser, base) {
  await case_script(browser, base, () => { WebAssembly.validate = () => false; }, "grelmont-scalar.wasm");
}

const cases = { title: case_title, script: case_script, keys: case_keys, pause: case_pause,
                sound: case_sound, size: case_size, scalar: case_scalar, touch: case_touch,
                gamepad: case_gamepad, phone: case_phone };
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
