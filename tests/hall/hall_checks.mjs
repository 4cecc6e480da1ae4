// What the hall's browser tests share: their checks, counted, and the
// comparison of the page's canvas with the runner's picture.
export const width = 640;
export const height = 480;

let failures = 0;

export function check(ok, what) {
  console.log(`${ok ? "ok" : "FAIL"}: ${what}`);
  if (!ok) failures += 1;
}

// The canvas's RGBA bytes against the runner's picture as RGB bytes: null
// when equal, else the first pixel that differs.
export function first_difference(rgba, rgb) {
  if (rgba.length !== width * height * 4) return `the canvas holds ${rgba.length} bytes`;
  for (let i = 0; i < width * height; ++i) {
    for (let c = 0; c < 3; ++c) {
      if (rgba[4 * i + c] !== rgb[3 * i + c]) {
        return `pixel (${i % width}, ${Math.floor(i / width)}) channel ${c}: ${rgba[4 * i + c]} against ${rgb[3 * i + c]}`;
      }
    }
  }
  return null;
}

// Says how it went and ends the test.
export function finish() {
  console.log(failures === 0 ? "all passed" : `${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}
