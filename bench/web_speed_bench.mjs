// The web module's speed in headless Chromium through the page's test
// interface, against the native runner on the same script: a random script
// of every mode handed to the module as the runner reads a script (play():
// the events written into the module's buffer, the module giving each before
// its frame's step), with the SIMD module and with the scalar one
// (?simd=off); and, for what the calls between the page and the module
// cost, the same script fed as the browser tests feed one (key() for each
// event, step() for the frames between). In turns with the runner, five
// rounds; each page plays the script once, from its start, so the browser's
// compiler warming the module up counts. The runner's frames a second are
// those of its whole run less a one-frame run (its start-up). Prints rows of
// the benchmark table.
//   NODE_PATH=$(npm root -g) node bench/web_speed_bench.mjs WEB_DIR REPLAY RANDOM_SCRIPT ASSETS
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { open_page, parse_script, start_browser, start_server } from "../tests/web/web_page.mjs";

const [web_dir, replay, random_script, assets] = process.argv.slice(2);
if (!assets) {
  console.error("usage: node bench/web_speed_bench.mjs WEB_DIR REPLAY RANDOM_SCRIPT ASSETS");
  process.exit(2);
}
const frames = 120000;
const rounds = 5;

const work = mkdtempSync(join(tmpdir(), "web-speed-bench-"));
const script_path = join(work, "mixed.txt");
const text = execFileSync(random_script, ["7", String(frames), "mixed"]).toString();
writeFileSync(script_path, text);
const events = parse_script(text);

function runner_seconds(count) {
  const start = process.hrtime.bigint();
  execFileSync(replay, [script_path, "--frames", String(count), "--assets", assets]);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// Seconds of the whole script in the page, and the frames it ends on.
async function page_seconds(page, how) {
  return page.evaluate((events, frames, how) => {
    const t = window.grelmont_test;
    const start = performance.now();
    if (how === "play") {
      t.play(events, frames);
      return [(performance.now() - start) / 1000, t.frames()];
    }
    let next = 0;
    let frame = 0;
    while (frame < frames) {
      for (; next < events.length && events[next][0] === frame; ++next) t.key(events[next][2], events[next][1]);
      const until = next < events.length ? Math.min(events[next][0], frames) : frames;
      t.step(until - frame);
      frame = until;
    }
    return [(performance.now() - start) / 1000, t.frames()];
  }, events, frames, how);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const { server, port } = await start_server(web_dir);
const browser = await start_browser(join(work, "profile"));
// The rows: the module, how the script reaches it, the row's label and target.
const variants = [
  { name: "simd", query: "", how: "play", label: "with wasm SIMD", target: true },
  { name: "scalar", query: "&simd=off", how: "play", label: "scalar module (?simd=off)", target: false },
  { name: "simd_calls", query: "", how: "calls", label: "with wasm SIMD, a call for each event and each run of steps",
    target: false },
];
const results = { native: [] };
for (const v of variants) results[v.name] = [], results["ratio_" + v.name] = [];
let failed = false;
try {
  for (let round = 0; round < rounds; ++round) {
    const native = frames / (runner_seconds(frames) - runner_seconds(1));
    results.native.push(native);
    for (const v of variants) {
      const page = await open_page(browser, `http://127.0.0.1:${port}/?test=steps${v.query}`,
                                   (message) => { failed = true; console.error(message); });
      const [seconds, stepped] = await page_seconds(page, v.how);
      if (stepped !== frames) {
        failed = true;
        console.error(`web_speed_bench: the page (${v.label}) stepped ${stepped} frames of ${frames}`);
      }
      const rate = frames / seconds;
      results[v.name].push(rate);
      results["ratio_" + v.name].push(rate / native);
      await page.close();
    }
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(work, { recursive: true, force: true });
}
const spread = (values, digits) =>
  `${Math.min(...values).toFixed(digits)} to ${Math.max(...values).toFixed(digits)}`;
for (const v of variants) {
  const ratio = median(results["ratio_" + v.name]);
  console.log([`web module in Chromium, ${v.label}, ${frames} frames of every mode through the test interface, ` +
               `${(median(results[v.name]) / 1e6).toFixed(2)} M frames/s`,
               `native runner, same script, in turns, ${(median(results.native) / 1e6).toFixed(2)} M frames/s`,
               v.target ? ">= 0.5 x the runner" : "-",
               `${ratio.toFixed(2)} x (${rounds} rounds: ${spread(results["ratio_" + v.name], 2)})`,
               v.target ? (ratio >= 0.5 ? "met" : "NOT MET") : "-"].join("\t"));
}
process.exit(failed ? 1 : 0);
