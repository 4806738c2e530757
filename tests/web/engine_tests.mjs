// Runs the engine tests scripts/web compiled with emcc (routines at the page's optimisation level, the
// browser settings store, the floating-point text conversions) under node; skips (exit 77) without them.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const tests = join(process.env.SHIFTRACE_WEB_DIR || join(root, "build-web"), "web_engine_tests.js");
if (!existsSync(tests)) {
  console.log(`SKIPPED: web engine tests: no ${tests} (build it with scripts/web)`);
  process.exit(77);
}
const run = spawnSync(process.execPath, ["--no-experimental-fetch", tests, "--gtest_brief=1"], { stdio: "inherit" });
process.exit(run.status === null ? 1 : run.status);
