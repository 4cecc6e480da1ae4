// The web module's speed in headless Chromium through the page's test
// interface, against the native runner on the same script: a random script
// of every mode played as the browser tests play one (the events of each
// frame fed as virtual-key codes, the frames between stepped in one call),
// with the SIMD module and with the scalar one (?simd=off), in turns with
// the runner, five rounds. The runner's frames a second are those of its
// whole run less a one-frame run (its start-up). Prints rows of the
// benchmark table.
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

// Seconds of the whole script in the page, and the state it ends in.
async function page_seconds(page) {
  return page.evaluate((events, frames) => {
    const t = window.grelmont_test;
    const start = performance.now();
    let next = 0;
    let frame = 0;
    while (frame < frames) {
      for (; next < events.length && events[next][0] === frame; ++next) t.key(events[next][2], events[next][1]);
      const until = next < events.length ? Math.min(events[next][0], frames) : frames;
      t.step(until - frame);
      frame = until;
    }
    return [(performance.now() - start) / 1000, t.frames()];
  }, events, frames);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const { server, port } = await start_server(web_dir);
const browser = await start_browser(join(work, "profile"));
const results = { simd: [], scalar: [], native: [], ratio_simd: [], ratio_scalar: [] };
let failed = false;
try {
  for (let round = 0; round < rounds; ++round) {
    const native = frames / (runner_seconds(frames) - runner_seconds(1));
    results.native.push(native);
    for (const variant of ["simd", "scalar"]) {
      const query = variant === "simd" ? "" : "&simd=off";
      const page = await open_page(browser, `http://127.0.0.1:${port}/?test=steps${query}`,
                                   (message) => { failed = true; console.error(message); });
      const [seconds, stepped] = await page_seconds(page);
      if (stepped !== frames) failed = true;
      const rate = frames / seconds;
      results[variant].push(rate);
      results["ratio_" + variant].push(rate / native);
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
for (const variant of ["simd", "scalar"]) {
  const ratio = median(results["ratio_" + variant]);
  const label = variant === "simd" ? "with wasm SIMD" : "scalar module (?simd=off)";
  console.log([`web module in Chromium, ${label}, ${frames} frames of every mode through the test interface, ` +
               `${(median(results[variant]) / 1e6).toFixed(2)} M frames/s`,
               `native runner, same script, in turns, ${(median(results.native) / 1e6).toFixed(2)} M frames/s`,
               variant === "simd" ? ">= 0.5 x the runner" : "-",
               `${ratio.toFixed(2)} x (${rounds} rounds: ${spread(results["ratio_" + variant], 2)})`,
               variant === "simd" ? (ratio >= 0.5 ? "met" : "NOT MET") : "-"].join("\t"));
}
process.exit(failed ? 1 : 0);
