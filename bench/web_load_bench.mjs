// The web page's size and load time: the bytes of its files, and the time
// from the start of loading to the first picture (the title screen on the
// canvas) over a number of loads in headless Chromium, each in a new tab
// with an empty cache.
//   NODE_PATH=$(npm root -g) node bench/web_load_bench.mjs WEB_DIR [LOADS]
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { open_page, start_browser, start_server, wait_for } from "../tests/web/web_page.mjs";

const [web_dir, loads_text] = process.argv.slice(2);
if (!web_dir) {
  console.error("usage: node bench/web_load_bench.mjs WEB_DIR [LOADS]");
  process.exit(2);
}
const loads = Number(loads_text ?? 20);

let bytes = 0;
for (const name of readdirSync(web_dir)) bytes += statSync(join(web_dir, name)).size;

const work = mkdtempSync(join(tmpdir(), "web-load-bench-"));
const { server, port } = await start_server(web_dir);
const browser = await start_browser(join(work, "profile"));
const times = [];
try {
  for (let i = 0; i < loads; ++i) {
    const page = await open_page(browser, `http://127.0.0.1:${port}/?test=watch`,
                                 (text) => { throw new Error(`console error: ${text}`); });
    await page.setCacheEnabled(false);
    await page.reload({ waitUntil: "load" });
    await wait_for(() => page.evaluate(() => window.grelmont_test?.first_picture_ms() != null), 10000);
    times.push(await page.evaluate(() => window.grelmont_test.first_picture_ms()));
    await page.close();
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(work, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
console.log(`page files: ${bytes} bytes (${(bytes / 1048576).toFixed(2)} MiB)`);
console.log(`first picture after the start of loading, ${loads} loads: ` +
            `median ${times[Math.floor(loads / 2)].toFixed(0)} ms, ` +
            `fastest ${times[0].toFixed(0)} ms, slowest ${times[loads - 1].toFixed(0)} ms`);
