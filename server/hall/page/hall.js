// The hall-of-fame page: the leaderboards of normal and invader mode, and
// Watch, which replays a verified run's recording in the page on the web
// build's module (/play/grelmont.wasm) with its picture and sound: pause,
// speeds of 1, 2, 4 and 8 times, and a seek bar. Seeking goes back to the
// nearest kept snapshot of the game and plays on from there without pictures.
//
// Names come from players: they reach the page only as text (textContent),
// never as markup.
"use strict";

(function () {
  const page_size = 20;
  const frame_ms = 30;
  const snapshot_every = 600;
  const status = document.getElementById("status");

  function cell(row, text, kind) {
    const td = document.createElement("td");
    td.textContent = text;
    if (kind) td.className = kind;
    row.appendChild(td);
    return td;
  }

  async function load_board(section, offset) {
    const mode = section.dataset.mode;
    const response = await fetch(`/api/leaderboard?mode=${mode}&offset=${offset}&limit=${page_size}`);
    const board = await response.json();
    const body = section.querySelector("tbody");
    body.replaceChildren();
    for (const entry of board.entries || []) {
      const row = document.createElement("tr");
      row.dataset.run = entry.run;
      cell(row, String(entry.rank), "number");
      cell(row, entry.player_name, "name");
      cell(row, String(entry.score), "number");
      cell(row, String(entry.stage), "number");
      cell(row, new Date(entry.submitted_at).toISOString().slice(0, 10));
      const button = document.createElement("button");
      button.textContent = "Watch";
      button.className = "watch";
      button.addEventListener("click", () => watch(entry.run, entry.player_name, entry.score, mode));
      cell(row, "").appendChild(button);
      body.appendChild(row);
    }
    section.querySelector(".previous").disabled = offset === 0;
    section.querySelector(".next").disabled = offset + page_size >= board.total;
    section.dataset.offset = String(offset);
  }

  for (const section of document.querySelectorAll(".board")) {
    section.querySelector(".previous").addEventListener("click", () =>
      load_board(section, Math.max(0, Number(section.dataset.offset) - page_size)));
    section.querySelector(".next").addEventListener("click", () =>
      load_board(section, Number(section.dataset.offset) + page_size));
    load_board(section, 0).catch((error) => { status.textContent = "The leaderboard did not load: " + error.message; });
  }

  // ---- Watch ----
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const seek = document.getElementById("seek");
  const position = document.getElementById("position");
  const pause_button = document.getElementById("pause");
  const speed_select = document.getElementById("speed");
  let module = null;  // the exports, once loaded
  let picture = null;
  let run = null;     // { frames, events, high_score, next, snapshots }
  let paused = false;
  let last_time = null;
  let owed = 0;       // frames due but not yet played
  let audio = null;

  async function load_module() {
    if (module !== null) return;
    const response = await fetch("/play/grelmont.wasm");
    if (!response.ok) throw new Error("/play/grelmont.wasm: " + response.status);
    const { instance } = await WebAssembly.instantiate(await response.arrayBuffer(), {});
    module = instance.exports;
    module._initialize();
    picture = new ImageData(new Uint8ClampedArray(module.memory.buffer, module.web_start(), 640 * 480 * 4), 640, 480);
  }

  // The module mixes the watched game's sounds as the game does; a script
  // processor pulls the mix as the browser plays it.
  const pull = 1024;
  function start_audio() {
    if (audio !== null || typeof AudioContext !== "function") return;
    try {
      audio = new AudioContext({ sampleRate: module.web_sound_rate() });
    } catch {
      return;
    }
    const node = audio.createScriptProcessor(pull, 0, 1);
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer.getChannelData(0);
      if (paused || run === null) { out.fill(0); return; }
      const count = Math.min(out.length, module.web_sound_block_room());
      const samples = new Int16Array(module.memory.buffer, module.web_sound_render(count), count);
      for (let i = 0; i < out.length; ++i) out[i] = i >= count ? 0 : samples[i] / 32768;
    };
    node.connect(audio.destination);
  }

  function stop_sounds() { if (module !== null) module.web_sound_stop(); }

  function world_bytes() { return new Uint8Array(module.memory.buffer, module.web_world(), module.web_world_size()); }

  // Delivers the frame's events and steps it; `quiet` for frames no one sees.
  function step(quiet) {
    const frame = module.web_frames();
    if (frame % snapshot_every === 0 && !run.snapshots.has(frame)) {
      run.snapshots.set(frame, { bytes: world_bytes().slice(), next: run.next });
    }
    const e = run.events;
    while (run.next < e.length && e[run.next] === frame) {
      module.web_key(e[run.next + 2], e[run.next + 1]);
      run.next += 3;
    }
    if (quiet) module.web_step_quiet();
    else module.web_watch_step();
  }

  function show() {
    context.putImageData(picture, 0, 0);
    const frame = module.web_frames();
    seek.value = String(frame);
    position.textContent = `${(frame * frame_ms / 1000).toFixed(1)} s of ${(run.frames * frame_ms / 1000).toFixed(1)} s`;
  }

  function seek_to(target) {
    target = Math.max(0, Math.min(run.frames, target));
    stop_sounds();
    let best = 0;
    for (const frame of run.snapshots.keys()) if (frame <= target && frame > best) best = frame;
    if (best > module.web_frames() || target < module.web_frames()) {
      const snapshot = run.snapshots.get(best);
      if (snapshot) {
        world_bytes().set(snapshot.bytes);
        module.web_set_frames(best);
        run.next = snapshot.next;
      } else {
        module.web_watch_start(run.high_score);
        run.next = 0;
      }
    }
    while (module.web_frames() < target) step(true);
    module.web_present();
    owed = 0;
    show();
  }

  function tick(now) {
    if (run === null) return;
    if (last_time === null) last_time = now;
    if (!paused && module.web_frames() < run.frames) {
      owed += (now - last_time) * Number(speed_select.value) / frame_ms;
      let due = Math.min(Math.floor(owed), 64);
      owed -= Math.floor(owed);
      if (due > 0) {
        while (due > 0 && module.web_frames() < run.frames) {
          step(false);
          --due;
        }
        show();
      }
    }
    if (module.web_frames() >= run.frames) stop_sounds();
    last_time = now;
    requestAnimationFrame(tick);
  }

  async function watch(id, name, score, mode) {
    try {
      await load_module();
      start_audio();
      const response = await fetch(`/api/runs/${id}/events`);
      if (!response.ok) throw new Error((await response.json()).error);
      const data = await response.json();
      const starting = run === null;
      stop_sounds();
      run = { id, frames: data.frames, events: data.events, high_score: data.high_score, next: 0, snapshots: new Map() };
      module.web_watch_start(run.high_score);
      seek.max = String(run.frames);
      document.getElementById("watch-title").textContent = `${name}: ${score} in ${mode} mode`;
      const download = document.getElementById("download");
      download.href = `/api/runs/${id}/recording`;
      document.getElementById("replay-command").textContent =
        `grelmont-replay grelmont-run-${id}.txt --frames ${run.frames}`;
      document.getElementById("watch").hidden = false;
      paused = false;
      pause_button.textContent = "Pause";
      last_time = null;
      owed = 0;
      show();
      if (starting) requestAnimationFrame(tick);
    } catch (error) {
      status.textContent = "Watch did not start: " + error.message;
    }
  }

  pause_button.addEventListener("click", () => {
    paused = !paused;
    pause_button.textContent = paused ? "Play" : "Pause";
    if (paused) stop_sounds();
  });
  seek.addEventListener("input", () => { if (run) seek_to(Number(seek.value)); });

  // For the browser tests: the watched game's frame, its pixels, a seek.
  window.hall_watch = {
    frame: () => (module ? module.web_frames() : -1),
    frames: () => (run ? run.frames : 0),
    pause(on) { paused = on; },
    seek(frame) { seek_to(frame); },
    pixels() {
      const data = context.getImageData(0, 0, 640, 480).data;
      let text = "";
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return btoa(text);
    },
  };
})();
