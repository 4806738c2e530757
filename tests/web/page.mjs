// Shared pieces of the browser tests: a static server on 127.0.0.1 for the page and the test's own files,
// and headless chromium through puppeteer-core.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";

const kTypes = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                 ".data": "application/octet-stream", ".ttf": "font/ttf", ".svg": "image/svg+xml",
                 ".json": "application/json", ".txt": "text/plain" };

// Serves `pageDir` at / and `fixtureDir` at /fixtures/. Resolves to {url, close()}.
export async function serve(pageDir, fixtureDir) {
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
      let root = pageDir, rel = path;
      if (path.startsWith("/fixtures/")) { root = fixtureDir; rel = path.slice("/fixtures".length); }
      if (rel.endsWith("/")) rel += "index.html";
      const file = resolve(join(root, normalize(rel)));
      if (!file.startsWith(resolve(root))) throw new Error("outside");
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": kTypes[extname(file)] || "application/octet-stream", "cache-control": "no-store" });
      res.end(body);
    } catch (e) {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launch(puppeteer, userDataDir) {
  return puppeteer.launch({
    executablePath: process.env.SHIFTRACE_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required"],
  });
}

// Waits for `fn` (evaluated in the page) to return something truthy; fails after `seconds`.
export async function until(page, fn, arg, seconds, what) {
  try {
    return await page.waitForFunction(fn, { timeout: seconds * 1000, polling: 100 }, arg);
  } catch (e) {
    throw new Error(`timed out after ${seconds} s waiting for ${what}`);
  }
}
