// The web build in headless chromium: a scripted run writes the native headless trace, byte for byte; a
// person's first launch (real pointer events on the canvas) goes through the privacy panel and level 1; the
// progress survives a reload and a browser restart. Screenshots go to $SHIFTRACE_TEST_ARTEFACTS/web.
//
// Skips (exit 77) with one line when the web build is absent or chromium cannot start.
//   node tests/web/browser_test.mjs   (env: SHIFTRACE_WEB_DIR, SHIFTRACE_BINARY, SHIFTRACE_TEST_ARTEFACTS)
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { launch, serve, until } from "./page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const pageDir = process.env.SHIFTRACE_WEB_DIR || join(root, "build-web");
const binary = process.env.SHIFTRACE_BINARY || join(root, "build", "shiftrace");
// Beside the native tests' artefacts: test-artefacts/ of the build directory the binary sits in.
const artefacts = join(process.env.SHIFTRACE_TEST_ARTEFACTS || join(dirname(binary), "test-artefacts"), "web");
const kSkip = 77;

function skip(why) {
  console.log(`SKIPPED: web page tests: ${why}`);
  process.exit(kSkip);
}

if (!existsSync(join(pageDir, "index.html")) || !existsSync(join(pageDir, "shiftrace.wasm")))
  skip(`no web build in ${pageDir} (build it with scripts/web)`);
let puppeteer;
try {
  puppeteer = (await import(join(here, "node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js"))).default;
} catch (e) {
  skip("puppeteer-core is not installed in tests/web/node_modules (scripts/web installs it)");
}

const work = mkdtempSync(join(tmpdir(), "shiftrace-web-"));
const fixtures = join(work, "fixtures");
mkdirSync(fixtures);
mkdirSync(artefacts, { recursive: true });
const server = await serve(pageDir, fixtures);
let browser;
try {
  browser = await launch(puppeteer, join(work, "profile"));
} catch (e) {
  await server.close();
  skip(`chromium cannot start (${String(e.message).split("\n")[0]})`);
}

const failures = [];
async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}: ${e.message}`);
  }
}
function expect(cond, what) { if (!cond) throw new Error(what); }

async function openPage(viewport, query) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.setViewport(viewport);
  await page.goto(server.url + "index.html" + (query || ""));
  page.errors = errors;
  return page;
}

// A real press of the button bound to `handler`: the pointer (the mouse, or a finger with `touch`) goes down
// and up on the canvas where the button shows.
async function press(page, handler, seconds, touch) {
  await until(page, (h) => window.shiftraceButton && window.shiftraceButton(h), handler, seconds, `button ${handler}`);
  const at = await page.evaluate((h) => window.shiftraceButton(h), handler);
  const box = await (await page.$("#screen")).boundingBox();
  const x = box.x + at.x * box.width, y = box.y + at.y * box.height;
  if (touch) {
    await page.touchscreen.tap(x, y);
    return;
  }
  await page.mouse.move(x, y);
  await page.mouse.down();
  await new Promise((ok) => setTimeout(ok, 60));
  await page.mouse.up();
}

const phone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const desktop = { width: 1280, height: 800 };

// ---- the trace of a scripted run is the native headless trace ----
const script = `# first launch, level 1 on autopilot, the reward box, on to level 2
wait-for scene Splash 5
wait-for button Accept 15
tap Accept
wait-for scene Gameplay 30
autopilot on
wait-for button OnPlayBtnClick 10
tap OnPlayBtnClick
wait-for button OnBtnOkClicked 40
tap OnBtnOkClicked
wait-for button OnLevelCompelte_NoThanks 10
tap OnLevelCompelte_NoThanks
wait-for scene Gameplay 10
screenshot menu.png
app background
wait 1
app foreground
wait 2
`;
const device = JSON.stringify({ ump: { gdprApplies: 1, answerAfter: 1.5 }, applovin: { country: "DE" } });
writeFileSync(join(fixtures, "level1.txt"), script);
writeFileSync(join(fixtures, "device.json"), device);

// Records that name the front end differ by design; the page writes none today.
const frontEnd = (line) => false;

await check("scripted run writes the native headless trace", async () => {
  expect(existsSync(binary), `no native binary at ${binary}`);
  const nativeTrace = join(work, "native.jsonl");
  const run = spawnSync(binary, ["--headless", "--script", join(fixtures, "level1.txt"), "--seed", "7",
                                 "--device", join(fixtures, "device.json"), "--data", join(work, "native-data"),
                                 "--trace", nativeTrace], { encoding: "utf8", cwd: work });
  expect(run.status === 0, `native run exited ${run.status}: ${run.stderr}`);
  const native = readFileSync(nativeTrace, "utf8").split("\n").filter((l) => l && !frontEnd(l));

  const page = await openPage(desktop, "?script=fixtures/level1.txt&seed=7&device=fixtures/device.json");
  await until(page, () => window.shiftraceDone, null, 240, "the script to end");
  const exit = await page.evaluate(() => window.shiftraceExit);
  expect(exit === 0, `the page's run exited ${exit}: ${await page.evaluate(() => window.shiftraceFailure)}`);
  const web = (await page.evaluate(() => window.shiftraceTrace())).filter((l) => !frontEnd(l));
  writeFileSync(join(artefacts, "level1-web.jsonl"), web.join("\n") + "\n");
  // `screenshot` wrote the canvas as a PNG into the page's file system.
  const png = await page.evaluate(() => Array.from(Module.FS.readFile("/menu.png").subarray(0, 8)));
  expect(png.join(",") === "137,80,78,71,13,10,26,10", "the screenshot is not a PNG");
  // And it shows what cairo drew natively for the same list: text, shapes and art in place and in colour,
  // within anti-aliasing (compared at a tenth of the size).
  const diff = await page.evaluate(async (nativePng) => {
    const load = (src) => new Promise((ok, no) => { const i = new Image(); i.onload = () => ok(i); i.onerror = no; i.src = src; });
    let bin = "";
    for (const b of Module.FS.readFile("/menu.png")) bin += String.fromCharCode(b);
    const [a, b] = [await load("data:image/png;base64," + nativePng), await load("data:image/png;base64," + btoa(bin))];
    const W = 108, H = 192;
    const pixels = (img) => {
      const c = document.createElement("canvas");
      c.width = W; c.height = H;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0, W, H);
      return g.getImageData(0, 0, W, H).data;
    };
    const p = pixels(a), q = pixels(b);
    let sum = 0, far = 0;
    for (let i = 0; i < p.length; i += 4) {
      const e = (Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2])) / 3;
      sum += e;
      if (e > 40) far++;
    }
    return { mean: sum / (W * H), far: far / (W * H), sizes: [a.width, a.height, b.width, b.height].join("x") };
  }, readFileSync(join(work, "menu.png")).toString("base64"));
  writeFileSync(join(artefacts, "screenshot-web.png"), Buffer.from(await page.evaluate(() => Array.from(Module.FS.readFile("/menu.png")))));
  writeFileSync(join(artefacts, "screenshot-native.png"), readFileSync(join(work, "menu.png")));
  expect(diff.sizes === "1080x1920x1080x1920", `screenshot sizes ${diff.sizes}`);
  expect(diff.mean < 4 && diff.far < 0.02,
         `the canvas's screenshot is not the cairo one: mean difference ${diff.mean.toFixed(2)}, ` +
         `${(diff.far * 100).toFixed(1)} % of pixels far off`);
  expect(native.length > 100, `the native trace has only ${native.length} records`);
  for (let i = 0; i < Math.max(native.length, web.length); i++)
    expect(native[i] === web[i], `record ${i + 1} differs:\n  native: ${native[i]}\n  web:    ${web[i]}`);
  await page.screenshot({ path: join(artefacts, "desktop-scripted-end.png") });
  await page.close();
});

// The same script with a step that cannot finish fails as natively: exit 3 with the command quoted.
await check("a failing script ends the page's run with exit 3", async () => {
  writeFileSync(join(fixtures, "stuck.txt"), "wait-for button NoSuchHandler 0.5\n");
  const page = await openPage(desktop, "?script=fixtures/stuck.txt&seed=3");
  await until(page, () => window.shiftraceDone, null, 60, "the script to end");
  expect(await page.evaluate(() => window.shiftraceExit) === 3, "exit code is not 3");
  const failure = await page.evaluate(() => window.shiftraceFailure);
  expect(failure.includes("stuck.txt:1: wait-for button NoSuchHandler 0.5: timed out after 0.5 s"), failure);
  await page.close();
});

// ---- a person's first launch, on a phone-sized page, with real pointer events ----
let levelAfter = 0;
await check("first launch through the privacy panel and level 1 with real pointer events", async () => {
  const page = await openPage(phone, "");
  await until(page, () => window.shiftraceButton && window.shiftraceButton("Accept"), null, 30, "the privacy panel");
  await page.screenshot({ path: join(artefacts, "phone-privacy-panel.png") });
  const before = await page.evaluate(() => window.shiftraceStoreInt("_Level", -1));
  expect(before === 1, `level before the race: ${before}`);
  await press(page, "Accept", 5);
  await press(page, "OnPlayBtnClick", 60, "touch");
  await page.evaluate(() => window.shiftraceAutopilot(true));
  await new Promise((ok) => setTimeout(ok, 3000));
  await page.screenshot({ path: join(artefacts, "phone-race.png") });
  await press(page, "OnBtnOkClicked", 90);
  await press(page, "OnLevelCompelte_NoThanks", 20);
  await until(page, () => window.shiftraceStoreInt("_Level", 0) === 2, null, 30, "level 2 stored");
  levelAfter = await page.evaluate(() => window.shiftraceStoreInt("_Level", 0));
  await until(page, () => window.shiftraceButton("OnPlayBtnClick") || window.shiftraceButton("AdClose"), null, 30,
              "the menu or an ad");
  await page.screenshot({ path: join(artefacts, "phone-after-level1.png") });
  const trace = await page.evaluate(() => window.shiftraceTrace());
  expect(trace.some((l) => l.includes('"kind":"store","key":"_Level","type":"int","value":2')), "no _Level 2 record");
  expect(page.errors.length === 0, "page errors: " + page.errors.join("; "));
  await page.close();
});

// ---- progress across a reload and a browser restart ----
async function expectProgressKept(page, how) {
  await until(page, () => window.shiftraceStoreInt && window.shiftraceStoreInt("_Level", -1) >= 0, null, 30,
              "the game to start");
  const level = await page.evaluate(() => window.shiftraceStoreInt("_Level", -1));
  expect(level === levelAfter, `after ${how} the level is ${level}, not ${levelAfter}`);
  // A later launch skips the privacy panel and reaches the menu.
  await until(page, () => window.shiftraceButton("OnPlayBtnClick"), null, 40, `the menu after ${how}`);
  expect(!(await page.evaluate(() => window.shiftraceButton("Accept"))), `the privacy panel shows again after ${how}`);
  const trace = await page.evaluate(() => window.shiftraceTrace());
  expect(trace[0].includes('"key":"ZunderPrefs_SessionCount"') && !trace[0].includes('"value":1}'),
         `the session count started over: ${trace[0]}`);
}

await check("progress is kept across a page reload", async () => {
  expect(levelAfter === 2, "the first launch did not finish level 1");
  const page = await openPage(phone, "");
  await page.reload();
  await expectProgressKept(page, "a reload");
  await page.close();
});

await check("progress is kept across a browser restart", async () => {
  expect(levelAfter === 2, "the first launch did not finish level 1");
  await browser.close();
  browser = await launch(puppeteer, join(work, "profile"));
  const page = await openPage(desktop, "");
  await expectProgressKept(page, "a browser restart");
  await page.screenshot({ path: join(artefacts, "desktop-menu.png") });
  await page.close();
});

await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });
console.log(failures.length ? `${failures.length} web page test(s) failed` : "all web page tests passed");
process.exit(failures.length ? 1 : 0);
