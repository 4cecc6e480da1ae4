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

  // The largest whole factor of device pixels that fits the window (the
  // settings' scale when it fits), centred; on a screen smaller than the
  // picture or with the touch controls, as large as fits.
  let chosen_scale = 0;
  let shown_width = width;  // the picture's width in CSS pixels
  let on_resized = null;
  function fit_canvas() {
    const ratio = window.devicePixelRatio || 1;
    const stage = document.getElementById("stage");
    const fits = Math.min(stage.clientWidth * ratio / width, stage.clientHeight * ratio / height);
    // A phone's screen is filled: its small picture between the controls
    // would lose too much to a whole factor.
    const filled = fits < 1 || document.body.classList.contains("touch");
    let factor = filled ? fits : Math.floor(fits);
    if (chosen_scale >= 1 && chosen_scale <= fits) factor = chosen_scale;
    canvas.style.width = (width * factor / ratio) + "px";
    canvas.style.height = (height * factor / ratio) + "px";
    // Not a whole factor, whole pixels would drop rows of the text: smoothed instead.
    canvas.style.imageRendering = Number.isInteger(factor) ? "" : "auto";
    shown_width = width * factor / ratio;
    if (on_resized !== null) on_resized();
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
    const decoder = new TextDecoder();

    function draw() { context.putImageData(picture, 0, 0); }

    // A picture shown less than 480 CSS pixels wide (a phone's) would make
    // the menu's 16 rows of glyphs smaller than 12 pixels: there the menu
    // takes its large layout, the text twice the size.
    on_resized = () => exports.web_menu_large(shown_width < 480 ? 1 : 0);

    // The settings and the high score live in localStorage (absent or
    // refused, as in a private window: the defaults, nothing kept).
    const storage = (() => {
      try { return window.localStorage; } catch { return null; }
    })();
    function stored(name) {
      try { return storage ? storage.getItem(name) : null; } catch { return null; }
    }
    function store(name, value) {
      try { if (storage) storage.setItem(name, value); } catch { /* full or refused */ }
    }
    const settings_text = stored("grelmont.ini");
    if (settings_text !== null) {
      const bytes = encoder.encode(settings_text).subarray(0, 16383);
      const buffer = new Uint8Array(exports.memory.buffer, exports.web_settings_buffer(), 16384);
      buffer.set(bytes, 0);
      buffer[bytes.length] = 0;
      exports.web_settings_load();
    }
    const kept_score = Number(stored("grelmont.high_score"));
    if (Number.isInteger(kept_score) && kept_score > 0) exports.web_set_high_score(kept_score);
    let high_score = exports.web_high_score();
    draw();

    function keep_high_score() {
      const score = exports.web_high_score();
      if (score > high_score) store("grelmont.high_score", String(score));
      high_score = Math.max(high_score, score);
    }

    // Sound starts with the first key press, since browsers let a page play
    // only after a gesture. The module mixes every sound as the desktop
    // program does; a script processor pulls its samples as the browser
    // plays them. While the menu is up the module holds the game's mix and
    // gives the menu's own sounds: the audio is suspended there but for a
    // moment after a new volume, whose tick it plays at once.
    let audio = null;
    let tick_until_ms = 0;
    let muted = false;
    let loudest = 0;  // the largest sample played since the test interface last asked
    const pull = 1024;

    function start_audio() {
      if (audio !== null || typeof AudioContext !== "function") return;
      audio = new AudioContext({ sampleRate: exports.web_sound_rate() });
      const node = audio.createScriptProcessor(pull, 0, 1);
      node.onaudioprocess = (event) => {
        const out = event.outputBuffer.getChannelData(0);
        const count = Math.min(out.length, exports.web_sound_block_room());
        const samples = new Int16Array(exports.memory.buffer, exports.web_sound_render(count), count);
        for (let i = 0; i < out.length; ++i) {
          out[i] = muted || i >= count ? 0 : samples[i] / 32768;
          if (out[i] > loudest || -out[i] > loudest) loudest = Math.abs(out[i]);
        }
      };
      node.connect(audio.destination);
    }

    function stop_sounds() { exports.web_sound_stop(); }

    // The overlay, and the sound held while the game does not run.
    function show_state() {
      if (audio !== null) {
        if (exports.web_ended()) stop_sounds();
        const ticking = performance.now() < tick_until_ms;
        if (exports.web_ended() || (exports.web_paused() && !ticking)) audio.suspend();
        else audio.resume();
      }
      if (exports.web_ended()) {
        overlay.textContent = "GAME ENDED \u2014 PRESS ANY KEY FOR A NEW GAME";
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
      exports.web_browser_key(down ? 1 : 0, event.repeat ? 1 : 0, event.direct ? 1 : 0);
      if (exports.web_paused()) draw();
      follow_mute();
      take_settings();
      show_state();
      show_touch_buttons();
    }

    // The loudness: the master's (setting 0) and the groups' (settings 5 to 7).
    const loudness = () => [0, 5, 6, 7].map((which) => exports.web_setting(which));
    let volumes = loudness();

    // The module's mute (M or the menu's Mute row): the sounds go on unheard.
    function follow_mute() { muted = exports.web_setting(1) !== 0; }

    // A change made in the menu: kept, and applied to the page.
    function take_settings() {
      if (exports.web_settings_changed() === 0) return;
      const text_at = exports.web_settings_text();
      const bytes = new Uint8Array(exports.memory.buffer, text_at, 16384);
      store("grelmont.ini", decoder.decode(bytes.subarray(0, bytes.indexOf(0))));
      apply_settings();
      // A new loudness is heard at once: the cursor's tick.
      const now = loudness();
      const changed = now.some((v, i) => v !== volumes[i]);
      volumes = now;
      const tick = changed && audio !== null && !muted;
      exports.web_sound_volume(now[0], tick ? 1 : 0);
      if (tick) {
        tick_until_ms = performance.now() + 500;
        setTimeout(show_state, 550);
      }
    }

    function apply_settings() {
      exports.web_sound_volume(exports.web_setting(0), 0);
      for (let group = 0; group < 3; ++group) exports.web_sound_group_volume(group, exports.web_setting(5 + group));
      follow_mute();
      chosen_scale = exports.web_setting(2);
      fit_canvas();
      const full = exports.web_setting(3) !== 0;
      try {
        if (full && !document.fullscreenElement && document.documentElement.requestFullscreen) {
          document.documentElement.requestFullscreen().catch(() => {});
        } else if (!full && document.fullscreenElement) {
          document.exitFullscreen().catch(() => {});
        }
      } catch { /* not offered */ }
    }

    // Presses with Ctrl, Alt or Meta belong to the browser; every release
    // reaches the game, so that no key stays held.
    function on_key(event, down) {
      if (down && (event.ctrlKey || event.metaKey || event.altKey)) return;
      if (game_keys.has(event.key) || event.key.length === 1) event.preventDefault();
      if (test_mode === "steps") return;
      if (down) start_audio();
      send_key(event, down);
    }

    function focus_lost() {
      if (test_mode === "steps") return;
      exports.web_focus_lost();
      show_state();
    }

    // Touch: each button of the touch controls is held by the touches that
    // began on it, several at once; the page neither scrolls nor zooms.
    const touch_buttons = Array.from(document.querySelectorAll(".pad button"));
    const held_by = new Map();  // touch identifier -> button
    function button_key(button, down) {
      send_key({ key: button.dataset.key, code: button.dataset.code, repeat: false, direct: true }, down);
    }
    function press_button(button, down) {
      const holders = [...held_by.values()].filter((b) => b === button).length;
      if (down && holders === 1) {
        start_audio();
        button.classList.add("held");
        button_key(button, true);
      } else if (!down && holders === 0) {
        button.classList.remove("held");
        button_key(button, false);
      }
    }
    function on_touch(event, down) {
      event.preventDefault();
      for (const touch of event.changedTouches) {
        if (down) {
          const target = document.elementFromPoint(touch.clientX, touch.clientY);
          const button = target && target.closest ? target.closest(".pad button.shown") : null;
          if (button === null) continue;
          held_by.set(touch.identifier, button);
          press_button(button, true);
        } else if (held_by.has(touch.identifier)) {
          const button = held_by.get(touch.identifier);
          held_by.delete(touch.identifier);
          press_button(button, false);
        }
      }
    }
    function use_touch() {
      if (document.body.classList.contains("touch")) return;
      document.body.classList.add("touch");
      fit_canvas();
    }
    if (navigator.maxTouchPoints > 0 || "ontouchstart" in window) use_touch();
    document.addEventListener("touchstart", (event) => { use_touch(); on_touch(event, true); }, { passive: false });
    document.addEventListener("touchend", (event) => on_touch(event, false), { passive: false });
    document.addEventListener("touchcancel", (event) => on_touch(event, false), { passive: false });
    document.addEventListener("touchmove", (event) => event.preventDefault(), { passive: false });
    document.addEventListener("gesturestart", (event) => event.preventDefault());
    document.addEventListener("dblclick", (event) => event.preventDefault());

    // Which buttons show: the menu's while paused, else the screen's and the mode's sides.
    let shown_for = "";
    let shown_state = null, shown_mode = null, shown_paused = null;
    function show_touch_buttons() {
      const state = exports.web_game_state();
      const mode = exports.web_game_mode();
      const paused = exports.web_paused();
      // The same screen as last time: the same buttons, nothing to build.
      if (state === shown_state && mode === shown_mode && paused === shown_paused) return;
      shown_state = state;
      shown_mode = mode;
      shown_paused = paused;
      const screens = [];
      if (paused !== 0) screens.push("menu");
      else if (state <= 0) screens.push("title");
      else if (state === 3 || state === 4) screens.push("wait");
      else {
        if (mode !== 1) screens.push("hero");
        if (mode !== 0) screens.push("invaders");
      }
      const key = screens.join(" ");
      if (key === shown_for) return;
      shown_for = key;
      for (const button of touch_buttons) {
        const when = button.dataset.when.split(" ");
        const show = when.some((w) => screens.includes(w));
        if (!show && button.classList.contains("held")) {
          for (const [id, b] of held_by) if (b === button) held_by.delete(id);
          press_button(button, false);
        }
        button.classList.toggle("shown", show);
      }
    }
    show_touch_buttons();

    // Pads through the Gamepad API, as the desktop program's: the first pad
    // plays the hero (the invaders in invader mode), the second the invaders
    // in versus mode; in the menu the d-pad moves, A accepts and B goes back.
    const hero_buttons = { 14: ["ArrowLeft", "ArrowLeft"], 15: ["ArrowRight", "ArrowRight"], 0: ["ArrowUp", "ArrowUp"],
                           1: ["Shift", "ShiftLeft"], 2: ["Enter", "Enter"], 9: ["ArrowDown", "ArrowDown"],
                           8: ["p", "KeyP"] };
    const invader_buttons = { 14: ["z", "KeyZ"], 15: ["c", "KeyC"], 0: ["x", "KeyX"], 1: ["a", "KeyA"],
                              2: [" ", "Space"], 3: ["d", "KeyD"], 5: ["s", "KeyS"], 9: ["ArrowDown", "ArrowDown"],
                              8: ["p", "KeyP"] };
    const menu_buttons = { 12: ["ArrowUp", "ArrowUp"], 13: ["ArrowDown", "ArrowDown"], 14: ["ArrowLeft", "ArrowLeft"],
                           15: ["ArrowRight", "ArrowRight"], 0: ["Enter", "Enter"], 1: ["Backspace", "Backspace"],
                           8: ["p", "KeyP"] };
    const pad_held = new Map();  // "pad:button" -> [key, code]
    function poll_pads() {
      if (typeof navigator.getGamepads !== "function") return;
      const pads = navigator.getGamepads();
      const mode = exports.web_game_mode();
      const paused = exports.web_paused() !== 0;
      for (let slot = 0; slot < pads.length && slot < 2; ++slot) {
        const pad = pads[slot];
        if (!pad) continue;
        const invaders = slot === 1 ? mode === 2 : mode === 1;
        const table = paused ? menu_buttons : invaders ? invader_buttons : hero_buttons;
        pad.buttons.forEach((button, index) => {
          const id = `${slot}:${index}`;
          if (button.pressed && !pad_held.has(id) && table[index]) {
            start_audio();
            pad_held.set(id, table[index]);
            send_key({ key: table[index][0], code: table[index][1], repeat: false, direct: true }, true);
          } else if (!button.pressed && pad_held.has(id)) {
            const [key, code] = pad_held.get(id);
            pad_held.delete(id);
            send_key({ key, code, repeat: false, direct: true }, false);
          }
        });
      }
    }

    window.addEventListener("keydown", (event) => on_key(event, true));
    window.addEventListener("keyup", (event) => on_key(event, false));
    window.addEventListener("blur", focus_lost);
    document.addEventListener("visibilitychange", () => { if (document.hidden) focus_lost(); });
    window.addEventListener("resize", fit_canvas);
    apply_settings();
    draw();

    // The page clock when the title first showed: the start of loading is 0.
    let first_picture_ms = null;

    if (test_mode) {
      window.grelmont_test = {
        first_picture_ms: () => first_picture_ms,
        // Steps without converting the picture: pixels() draws it when asked.
        step(count) {
          exports.web_step(count);
          show_touch_buttons();
        },
        settings: () => stored("grelmont.ini"),
        high_score: () => exports.web_high_score(),
        key(virtual_key, down) { exports.web_key(virtual_key, down ? 1 : 0); },
        // A script's events ([frame, down, virtual key], in the order of
        // their frames) played up to frame `until` in as few calls as the
        // module's buffer allows, each before the step of its frame, as key()
        // and step() would give them.
        play(events, until) {
          const room = exports.web_play_room();
          let next = 0;
          for (;;) {
            const count = Math.min(room, events.length - next);
            const words = new Uint32Array(exports.memory.buffer, exports.web_play_buffer(), 2 * count);
            for (let i = 0; i < count; ++i) {
              const [frame, down, key] = events[next + i];
              words[2 * i] = frame;
              words[2 * i + 1] = (key & 0xFF) | (down ? 0x100 : 0);
            }
            const stop = next + count < events.length ? Math.min(events[next + count][0], until) : until;
            const before = exports.web_frames();
            const played = exports.web_play(count, stop);
            next += played;
            if (exports.web_frames() >= until) break;
            if (played === 0 && exports.web_frames() === before) throw new Error("play: events out of order");
          }
          show_touch_buttons();
        },
        frames: () => exports.web_frames(),
        state: () => exports.web_game_state(),
        mode: () => exports.web_game_mode(),
        hero_x: () => exports.web_hero_x(),
        score: () => exports.web_score(),
        paused: () => exports.web_paused() !== 0,
        ended: () => exports.web_ended() !== 0,
        audio_state: () => (audio === null ? "none" : audio.state),
        sounds_started: () => exports.web_sound_started(),
        take_loudest() {
          const value = loudest;
          loudest = 0;
          return value;
        },
        muted: () => muted,
        setting: (which) => exports.web_setting(which),
        group_gain: (group) => exports.web_sound_group_gain(group),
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
      poll_pads();
      const paused_now = exports.web_paused() !== 0;
      if (exports.web_animation_frame(now) > 0 || paused_now) {
        draw();
        keep_high_score();
        if (first_picture_ms === null && exports.web_frames() >= 2) first_picture_ms = performance.now();
      }
      const paused = exports.web_paused() !== 0;
      if (paused !== was_paused) show_state();
      was_paused = paused;
      show_touch_buttons();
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
