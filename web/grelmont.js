// The page script: loads grelmont.wasm (grelmont-scalar.wasm where the
// browser has no wasm SIMD), puts its picture on the canvas, steps
// it from the animation frames, hands it the key events and plays its sounds.
//
// With ?test=steps in the address the game does not run by itself: the test
// interface window.grelmont_test steps frames and feeds key events. With
// ?test=watch the game runs as usual and the interface only reads.
"use strict";

(function () {
  const width = 640;
  const height = 480;
  const canvas = document.getElementById("screen");
  const overlay = document.getElementById("overlay");
  const message = document.getElementById("message");
  const context = canvas.getContext("2d", { alpha: false });
  const test_mode = new URLSearchParams(location.search).get("test");

  function show_message(text) {
    document.getElementById("stage").style.display = "none";
    message.textContent = text;
    message.style.display = "flex";
  }

  // The largest whole factor of device pixels that fits the window, centred.
  function fit_canvas() {
    const ratio = window.devicePixelRatio || 1;
    const stage = document.getElementById("stage");
    const factor = Math.max(1, Math.floor(Math.min(stage.clientWidth * ratio / width,
                                                   stage.clientHeight * ratio / height)));
    canvas.style.width = (width * factor / ratio) + "px";
    canvas.style.height = (height * factor / ratio) + "px";
  }

  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
    show_message("Grelmont needs WebAssembly, which this browser does not offer. " +
                 "Please open the page in a current browser.");
    return;
  }

  // The browser's names of the keys the game uses, so that the page does not
  // scroll or act on them.
  const game_keys = new Set([" ", "ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Enter",
                             "Shift", "Escape", "Pause"]);

  function start(exports) {
    exports._initialize();
    const picture = new ImageData(
      new Uint8ClampedArray(exports.memory.buffer, exports.web_start(), width * height * 4),
      width, height);
    const key_strings = exports.web_key_strings();
    const encoder = new TextEncoder();

    function draw() { context.putImageData(picture, 0, 0); }

    // Sound starts with the first key press, since browsers let a page play
    // only after a gesture. Each effect's samples become one buffer; each
    // channel plays one effect at a time, as the desktop program's mixer.
    let audio = null;
    let muted = false;
    let sounds_started = 0;
    const buffers = [];
    const modes = [];
    const channels = [];

    function start_audio() {
      if (audio !== null || typeof AudioContext !== "function") return;
      audio = new AudioContext();
      const rate = exports.web_sound_rate();
      for (let event = 0; event < exports.web_sound_events(); ++event) {
        modes.push(exports.web_sound_mode(event));
        const length = exports.web_sound_length(event);
        if (length === 0) { buffers.push(null); continue; }
        const samples = new Int16Array(exports.memory.buffer, exports.web_sound_samples(event), length);
        const buffer = audio.createBuffer(1, length, rate);
        const data = buffer.getChannelData(0);
        for (let i = 0; i < length; ++i) data[i] = samples[i] / 32768;
        buffers.push(buffer);
      }
      for (let i = 0; i < exports.web_sound_channels(); ++i) channels.push(null);
    }

    function stop_channel(channel) {
      if (channels[channel] !== null) channels[channel].stop();
      channels[channel] = null;
    }

    // The module's queued plays: (event, channel) byte pairs.
    function take_sounds() {
      const count = exports.web_sound_count();
      const plays = new Uint8Array(exports.memory.buffer, exports.web_sound_plays(), 2 * count).slice();
      exports.web_sound_taken();
      return plays;
    }

    function play_sounds() {
      const plays = take_sounds();
      if (audio === null || muted) return;
      for (let i = 0; i < plays.length; i += 2) {
        const event = plays[i];
        const channel = plays[i + 1];
        stop_channel(channel);
        if (modes[event] === 2 || buffers[event] === null) continue;
        const source = audio.createBufferSource();
        source.buffer = buffers[event];
        source.loop = modes[event] === 1;
        source.connect(audio.destination);
        source.start();
        channels[channel] = source;
        sounds_started += 1;
      }
    }

    function stop_sounds() {
      for (let i = 0; i < channels.length; ++i) stop_channel(i);
    }

    // The overlay, and the sound held while the game does not run.
    function show_state() {
      if (audio !== null) {
        if (exports.web_ended()) stop_sounds();
        if (exports.web_paused() || exports.web_ended()) audio.suspend();
        else audio.resume();
      }
      if (exports.web_ended()) {
        overlay.textContent = "GAME ENDED \u2014 PRESS ANY KEY FOR A NEW GAME";
        overlay.style.display = "flex";
      } else if (exports.web_paused()) {
        overlay.textContent = "PAUSED \u2014 P TO GO ON";
        overlay.style.display = "flex";
      } else {
        overlay.style.display = "none";
      }
    }

    // key and code, each zero-terminated, into the module's 128 bytes.
    function send_key(event, down) {
      const bytes = new Uint8Array(exports.memory.buffer, key_strings, 128);
      const key = encoder.encode(event.key).subarray(0, 60);
      const code = encoder.encode(event.code).subarray(0, 60);
      bytes.set(key, 0);
      bytes[key.length] = 0;
      bytes.set(code, key.length + 1);
      bytes[key.length + 1 + code.length] = 0;
      exports.web_browser_key(down ? 1 : 0);
      show_state();
    }

    // Presses with Ctrl, Alt or Meta belong to the browser; every release
    // reaches the game, so that no key stays held.
    function on_key(event, down) {
      if (down && (event.ctrlKey || event.metaKey || event.altKey)) return;
      if (game_keys.has(event.key) || event.key.length === 1) event.preventDefault();
      if (test_mode === "steps") return;
      if (down) start_audio();
      if (down && !event.repeat && event.code === "KeyM") {
        muted = !muted;
        if (muted) stop_sounds();
      }
      send_key(event, down);
    }

    function focus_lost() {
      if (test_mode === "steps") return;
      exports.web_focus_lost();
      show_state();
    }

    window.addEventListener("keydown", (event) => on_key(event, true));
    window.addEventListener("keyup", (event) => on_key(event, false));
    window.addEventListener("blur", focus_lost);
    document.addEventListener("visibilitychange", () => { if (document.hidden) focus_lost(); });
    window.addEventListener("resize", fit_canvas);
    fit_canvas();
    draw();

    // The page clock when the title first showed: the start of loading is 0.
    let first_picture_ms = null;

    if (test_mode) {
      window.grelmont_test = {
        first_picture_ms: () => first_picture_ms,
        // Steps without converting the picture: pixels() draws it when asked.
        step(count) { exports.web_step(count); },
        key(virtual_key, down) { exports.web_key(virtual_key, down ? 1 : 0); },
        frames: () => exports.web_frames(),
        state: () => exports.web_game_state(),
        mode: () => exports.web_game_mode(),
        hero_x: () => exports.web_hero_x(),
        score: () => exports.web_score(),
        paused: () => exports.web_paused() !== 0,
        ended: () => exports.web_ended() !== 0,
        audio_state: () => (audio === null ? "none" : audio.state),
        sounds_started: () => sounds_started,
        // The canvas's pixels, red, green, blue and alpha bytes, in base64.
        pixels() {
          exports.web_picture();
          draw();
          const data = context.getImageData(0, 0, width, height).data;
          let text = "";
          for (let i = 0; i < data.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
          }
          return btoa(text);
        },
      };
    }
    if (test_mode === "steps") return;

    let was_paused = false;
    function animation_frame(now) {
      if (exports.web_animation_frame(now) > 0) {
        draw();
        play_sounds();
        if (first_picture_ms === null && exports.web_frames() >= 2) first_picture_ms = performance.now();
      }
      const paused = exports.web_paused() !== 0;
      if (paused !== was_paused) show_state();
      was_paused = paused;
      requestAnimationFrame(animation_frame);
    }
    requestAnimationFrame(animation_frame);
  }

  // The module with wasm SIMD where the browser validates a function of
  // SIMD instructions (an i8x16.splat and an i8x16.popcnt), the scalar one
  // otherwise; ?simd=off in the address takes the scalar one too.
  const simd_probe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10,
                                     1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
  const has_simd = WebAssembly.validate(simd_probe) &&
                   new URLSearchParams(location.search).get("simd") !== "off";
  const module_file = has_simd ? "grelmont.wasm" : "grelmont-scalar.wasm";
  fetch(module_file)
    .then((response) => {
      if (!response.ok) throw new Error(module_file + ": " + response.status + " " + response.statusText);
      return response.arrayBuffer();
    })
    .then((bytes) => WebAssembly.instantiate(bytes, {}))
    .then((result) => start(result.instance.exports))
    .catch((error) => {
      show_message("Grelmont could not start: " + error.message +
                   (location.protocol === "file:" ? " (serve the folder, for example with " +
                    "python3 -m http.server, instead of opening the file)" : ""));
    });
})();
