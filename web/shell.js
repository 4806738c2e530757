// The page around the game: reads index.html?script=FILE&seed=N&device=FILE, fetches the files beside the
// page, keeps the phone's data directory in IndexedDB, sizes the canvas to a portrait phone screen filling
// the window, hands pointers to the game, and exposes the run to automation:
//   window.shiftraceTrace()  the trace lines written so far
//   window.shiftraceDone     true once a scripted run has ended (window.shiftraceExit: its exit code)
"use strict";
(function () {
  const params = new URLSearchParams(location.search);
  const scripted = params.has("script");
  const canvas = document.getElementById("screen");
  const status = document.getElementById("status");
  const kTrace = "/run/trace.jsonl";
  // A person's runs keep their phone's data in the browser; a scripted run starts from an empty data
  // directory every time, as a headless run on a fresh --data does.
  const kData = scripted ? "/run/data" : "/data";

  window.shiftraceDone = false;
  window.shiftraceExit = undefined;
  window.shiftraceFailure = "";
  window.shiftraceTrace = function () {
    try {
      const text = Module.FS.readFile(kTrace, { encoding: "utf8" });
      const lines = text.split("\n");
      if (lines[lines.length - 1] === "") lines.pop();
      return lines;
    } catch (e) {
      return [];
    }
  };

  // Hooks for the page's tests; a person never needs them.
  function withString(text, fn) {
    const n = Module.lengthBytesUTF8(text) + 1;
    const p = Module._malloc(n + 16);
    Module.stringToUTF8(text, p, n);
    try { return fn(p, p + ((n + 3) & ~3)); } finally { Module._free(p); }
  }
  const ready = () => window.Module && Module.calledRun && Module._shiftrace_button_at;
  window.shiftraceButton = function (handler) {
    if (!ready()) return null;
    return withString(handler, (name, out) => {
      Module._shiftrace_button_at(name, out);
      const x = Module.HEAPF32[out >> 2], y = Module.HEAPF32[(out >> 2) + 1];
      return x < 0 ? null : { x, y };
    });
  };
  window.shiftraceAutopilot = (on) => { if (ready()) Module._shiftrace_autopilot(on ? 1 : 0); };
  window.shiftraceStoreInt = (key, def) =>
    ready() ? withString(key, (name) => Module._shiftrace_store_int(name, def || 0)) : undefined;

  function say(text) { status.textContent = text; status.style.display = text ? "block" : "none"; }

  // The phone's screen is portrait 9:16; the canvas takes the largest such box the window holds, in device
  // pixels so text stays sharp.
  let screenAspect = 9 / 16;
  function layout() {
    const w = window.innerWidth, h = window.innerHeight;
    let cw = w, ch = w / screenAspect;
    if (ch > h) { ch = h; cw = h * screenAspect; }
    canvas.style.width = Math.floor(cw) + "px";
    canvas.style.height = Math.floor(ch) + "px";
    const dpr = Math.min(window.devicePixelRatio || 1, 3);
    canvas.width = Math.max(1, Math.round(Math.floor(cw) * dpr));
    canvas.height = Math.max(1, Math.round(Math.floor(ch) * dpr));
  }
  window.addEventListener("resize", layout);
  layout();

  // Pointers: queued and handed over between frames, one press or release per pointer per frame, so a
  // click whose down and up arrive together is still seen as a press and then a release.
  const queue = [];
  function pointer(e, phase) {
    const r = canvas.getBoundingClientRect();
    queue.push([e.pointerId, (e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height, phase]);
    if (phase === 0) canvas.setPointerCapture(e.pointerId);
    e.preventDefault();
  }
  canvas.addEventListener("pointerdown", (e) => pointer(e, 0));
  canvas.addEventListener("pointermove", (e) => { if (e.buttons || e.pointerType === "touch") pointer(e, 1); });
  canvas.addEventListener("pointerup", (e) => pointer(e, 2));
  canvas.addEventListener("pointercancel", (e) => pointer(e, 2));
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  function flushPointers() {
    const changed = new Set();
    let i = 0;
    for (; i < queue.length; i++) {
      const [id, x, y, phase] = queue[i];
      if (phase !== 1 && changed.has(id)) break;
      if (phase !== 1) changed.add(id);
      Module._shiftrace_pointer(id, x, y, phase);
    }
    queue.splice(0, i);
  }

  document.addEventListener("visibilitychange", () => {
    if (Module._shiftrace_visible) Module._shiftrace_visible(document.visibilityState === "visible" ? 1 : 0);
  });

  // Files of the data directory other than the settings (which live in localStorage, written at once) go
  // to IndexedDB shortly after they change and when the page goes away.
  let syncing = false;
  function persist() {
    if (scripted || syncing || !window.Module || !Module.FS) return;
    syncing = true;
    Module.FS.syncfs(false, () => { syncing = false; });
  }
  window.addEventListener("pagehide", persist);

  async function fetchText(name) {
    const response = await fetch(name, { cache: "no-store" });
    if (!response.ok) throw new Error(name + ": " + response.status + " " + response.statusText);
    return response.text();
  }

  function args(files) {
    const a = ["--data", kData, "--trace", kTrace];
    if (params.has("seed")) a.push("--seed", params.get("seed"));
    if (files.device !== undefined) a.push("--device", "/run/" + files.deviceName);
    if (files.script !== undefined) a.push("--headless", "--script", files.scriptPath);
    if (params.has("fps")) a.push("--fps", params.get("fps"));
    if (params.has("max-seconds")) a.push("--max-seconds", params.get("max-seconds"));
    return a;
  }

  async function start() {
    const files = {};
    try {
      const fonts = [
        new FontFace("Quicksand", "url(fonts/Quicksand-Regular.ttf)", { weight: "400" }),
        new FontFace("Quicksand", "url(fonts/Quicksand-Bold.ttf)", { weight: "700" }),
        new FontFace("Roboto", "url(fonts/Roboto-Regular.ttf)", { weight: "400" }),
        new FontFace("Roboto", "url(fonts/Roboto-Medium.ttf)", { weight: "500" }),
      ];
      for (const f of fonts) document.fonts.add(await f.load());
      if (params.has("script")) {
        files.script = await fetchText(params.get("script"));
        files.scriptPath = "/run/" + params.get("script").split("/").pop();
      }
      if (params.has("device")) {
        files.deviceName = params.get("device").split("/").pop();
        files.device = await fetchText(params.get("device"));
      }
    } catch (e) {
      say("cannot start: " + e.message);
      window.shiftraceFailure = String(e.message);
      window.shiftraceExit = 2;
      window.shiftraceDone = true;
      return;
    }

    window.Module = {
      canvas: canvas,
      noInitialRun: true,
      print: (t) => console.log(t),
      printErr: (t) => { console.error(t); if (scripted) window.shiftraceFailure += t + "\n"; },
      shiftraceCanvas: window.shiftraceCanvas,
      shiftraceCanvasSize: () => [canvas.width, canvas.height],
      shiftraceFinished: (code, failure) => {
        window.shiftraceExit = code;
        window.shiftraceDone = true;
        persist();
        say(scripted ? "script ended with exit code " + code : (code ? "stopped (" + code + ")" : ""));
      },
      preRun: [() => {
        const FS = Module.FS;
        FS.mkdir("/run");
        if (files.script !== undefined) FS.writeFile(files.scriptPath, files.script);
        if (files.device !== undefined) FS.writeFile("/run/" + files.deviceName, files.device);
        FS.mkdir(kData);
        if (scripted) {
          const doomed = [];
          for (let i = 0; i < localStorage.length; i++)
            if (/^shiftrace:\d+:\/run\/data\//.test(localStorage.key(i))) doomed.push(localStorage.key(i));
          for (const k of doomed) localStorage.removeItem(k);
          return;
        }
        FS.mount(Module.IDBFS, {}, kData);
        Module.addRunDependency("data");
        FS.syncfs(true, (err) => {
          if (err) console.error("data directory: " + err);
          Module.removeRunDependency("data");
        });
      }],
      onRuntimeInitialized: async () => {
        await window.shiftraceCanvas.preload(Module.UTF8ToString(Module._shiftrace_art_root()));
        say("");
        Module.callMain(args(files));
        if (!scripted) setInterval(persist, 2000);
      },
    };
    // Pointers reach the game just before each of its frames.
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => raf((t) => { if (Module._shiftrace_pointer) flushPointers(); cb(t); });
    const s = document.createElement("script");
    s.src = "shiftrace.js";
    s.onerror = () => say("cannot load shiftrace.js");
    document.body.appendChild(s);
  }
  start();
})();
