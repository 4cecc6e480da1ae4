// The hall-of-fame page: the leaderboards of normal and invader mode, and
// Watch, which replays a verified run's recording in the page on the web
// build's module (/play/grelmont.wasm) with its picture and sound: pause,
// speeds of 1, 2, 4 and 8 times, and a seek bar. Seeking goes back to the
// nearest kept snapshot of the game and plays on from there without pictures.
// A live match is watched the same way from the keys both players agreed
// on, read as they come: what was missed plays at full speed, then the game
// follows a few seconds behind the players. Recent matches play as runs do.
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

  // ---- Live and recent matches ----
  const live_every_ms = 5000;
  const behind = 100;  // frames a live watch stays behind the players

  function seconds_text(frames) { return `${(frames * frame_ms / 1000).toFixed(0)} s`; }

  function watch_button(row, call) {
    const button = document.createElement("button");
    button.textContent = "Watch";
    button.className = "watch";
    button.addEventListener("click", call);
    cell(row, "").appendChild(button);
  }

  async function load_live() {
    const response = await fetch("/api/live");
    const section = document.getElementById("live");
    const body = section.querySelector("tbody");
    const data = response.ok ? await response.json() : { live: false, matches: [] };
    const list = data.matches;
    section.hidden = !data.live;  // a hall of fame without rooms has no live matches
    body.replaceChildren();
    for (const match of list) {
      const row = document.createElement("tr");
      row.dataset.code = match.watch_code;
      cell(row, match.watch_code, "code");
      cell(row, match.state === "ended" ? `${seconds_text(match.frames)}, ended` : seconds_text(match.frames), "number");
      cell(row, String(match.watchers), "number");
      watch_button(row, () => watch_live(match.watch_code));
      body.appendChild(row);
    }
    section.querySelector(".empty").hidden = list.length > 0;
  }

  async function load_recent(offset) {
    const section = document.getElementById("recent");
    const response = await fetch(`/api/matches?offset=${offset}&limit=${page_size}`);
    const data = await response.json();
    const body = section.querySelector("tbody");
    body.replaceChildren();
    for (const match of data.matches || []) {
      const row = document.createElement("tr");
      row.dataset.match = match.id;
      cell(row, match.watch_code, "code");
      cell(row, seconds_text(match.frames), "number");
      cell(row, new Date(match.ended_at).toISOString().slice(0, 16).replace("T", " "));
      cell(row, match.ending);
      watch_button(row, () => watch_match(match.id, match.watch_code));
      body.appendChild(row);
    }
    section.querySelector(".previous").disabled = offset === 0;
    section.querySelector(".next").disabled = offset + page_size >= data.total;
    section.dataset.offset = String(offset);
  }

  {
    const recent = document.getElementById("recent");
    recent.querySelector(".previous").addEventListener("click", () =>
      load_recent(Math.max(0, Number(recent.dataset.offset) - page_size)));
    recent.querySelector(".next").addEventListener("click", () =>
      load_recent(Number(recent.dataset.offset) + page_size));
    const refresh = () => {
      load_live().catch(() => {});
      load_recent(Number(recent.dataset.offset || 0)).catch(() => {});
    };
    refresh();
    setInterval(refresh, live_every_ms);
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

  // How far the watch may play: a live match's frames but the last few
  // seconds, until it ends.
  function playable() {
    if (!run.live || run.live.ended) return run.frames;
    return Math.max(0, run.frames - behind);
  }

  function tick(now) {
    if (run === null) return;
    if (last_time === null) last_time = now;
    const limit = playable();
    // Far behind (more than the lead kept on the players again, so that the
    // last seconds of an ended match still play at their pace).
    if (!paused && run.live && module.web_frames() + 2 * behind < limit) {
      // Far behind a live match: what was missed plays at full speed.
      for (let i = 0; i < 5000 && module.web_frames() < limit; ++i) step(true);
      module.web_present();
      owed = 0;
      show();
    } else if (!paused && module.web_frames() < limit) {
      owed += (now - last_time) * Number(speed_select.value) / frame_ms;
      let due = Math.min(Math.floor(owed), 64);
      owed -= Math.floor(owed);
      if (due > 0) {
        while (due > 0 && module.web_frames() < limit) {
          step(false);
          --due;
        }
        show();
      }
    }
    if (module.web_frames() >= run.frames && (!run.live || run.live.ended)) stop_sounds();
    last_time = now;
    requestAnimationFrame(tick);
  }

  function offer_recording(path, file, frames) {
    const download = document.getElementById("download");
    download.hidden = path === null;
    download.href = path === null ? "#" : path;
    document.getElementById("replay-command").textContent =
      path === null ? "" : `grelmont-replay ${file} --frames ${frames}`;
  }

  // Starts watching `data` (frames, events, high_score), live or not.
  function begin(data, title, live) {
    const starting = run === null;
    stop_sounds();
    run = { frames: data.frames, events: data.events, high_score: data.high_score, next: 0, snapshots: new Map(), live };
    module.web_watch_start(run.high_score);
    seek.max = String(run.frames);
    document.getElementById("watch-title").textContent = title;
    document.getElementById("watch").hidden = false;
    paused = false;
    pause_button.textContent = "Pause";
    last_time = null;
    owed = 0;
    show();
    if (starting) requestAnimationFrame(tick);
  }

  async function watch_recorded(events_path, title, recording_path, file) {
    await load_module();
    start_audio();
    const response = await fetch(events_path);
    if (!response.ok) throw new Error((await response.json()).error);
    const data = await response.json();
    begin(data, title, null);
    offer_recording(recording_path, file, data.frames);
  }

  function watch_match(id, code) {
    watch_recorded(`/api/matches/${id}/events`, `Match ${code}`, `/api/matches/${id}/recording`,
                   `grelmont-match-${id}.txt`)
      .catch((error) => { status.textContent = "Watch did not start: " + error.message; });
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Reads a live match's agreed keys as they come, until it ends or another
  // watch starts; a read with nothing new was held by the server a little.
  async function follow_live(watched) {
    const live = watched.live;
    let failures = 0;
    while (run === watched && !live.ended) {
      let data = null;
      try {
        const response = await fetch(`/api/live/${live.code}/events?from=${live.bytes}&frames=${watched.frames}&watcher=${live.watcher}`);
        if (response.status === 404) {
          status.textContent = `The match ${live.code} is not played here now.`;
          return;
        }
        if (response.ok) data = await response.json();
      } catch {
        data = null;
      }
      if (run !== watched) return;
      if (data === null) {
        if (++failures >= 5) { status.textContent = "The live match could not be read from the server."; return; }
        await sleep(2000);
        continue;
      }
      failures = 0;
      for (const value of data.events) watched.events.push(value);
      const news = data.bytes !== live.bytes || data.frames !== watched.frames;
      live.bytes = data.bytes;
      watched.frames = data.frames;
      seek.max = String(watched.frames);
      if (data.state === "ended") {
        live.ended = true;
        if (data.match > 0) offer_recording(`/api/matches/${data.match}/recording`, `grelmont-match-${data.match}.txt`, data.frames);
        status.textContent = `The match ${live.code} has ended.`;
      } else if (!news) {
        await sleep(500);
      }
    }
  }

  async function watch_live(code) {
    try {
      await load_module();
      start_audio();
      const watcher = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, "0")).join("");
      begin({ frames: 0, events: [], high_score: 0 }, `Live match ${code}`, { code, bytes: 0, ended: false, watcher });
      offer_recording(null, "", 0);
      follow_live(run);
    } catch (error) {
      status.textContent = "Watch did not start: " + error.message;
    }
  }

  async function watch(id, name, score, mode) {
    try {
      await watch_recorded(`/api/runs/${id}/events`, `${name}: ${score} in ${mode} mode`, `/api/runs/${id}/recording`,
                           `grelmont-run-${id}.txt`);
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
    live_ended: () => (run !== null && run.live !== null && run.live.ended),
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
