// Draws the game's display list (engine/display_list.h) with the browser's 2-D canvas: the same commands the
// cairo painter draws natively, read straight out of the module's memory. Text is Quicksand (the phone's own screens Roboto), laid out here
// (the game measures text through measure(), so its boxes fit what is drawn); art is the SVG files of
// content/Art, read from the module's file system and drawn as images.
"use strict";
(function () {
  const kWords = 44;  // kCommandWords
  const Op = { Clear: 0, FillRect: 1, RoundedRect: 2, Polygon: 3, Ellipse: 4, Capsule: 5, Text: 6, Art: 7,
               ArtPolygon: 8, PushClip: 9, PopClip: 10 };
  const kGradient = 1, kWrap = 2, kSystemFace = 8;
  const kLineHeight = 1.25;  // of the em

  let measureCtx = null;
  function scratch() {
    if (!measureCtx) measureCtx = document.createElement("canvas").getContext("2d");
    return measureCtx;
  }
  function font(size, weight, system) {
    if (system) return (weight >= 600 ? "500 " : "400 ") + size + "px Roboto, sans-serif";
    return (weight >= 600 ? "700 " : "400 ") + size + "px Quicksand, sans-serif";
  }
  function css(r, g, b, a, alpha) {
    const c = (v) => Math.round(Math.min(1, Math.max(0, v)) * 255);
    return "rgba(" + c(r) + "," + c(g) + "," + c(b) + "," + Math.min(1, Math.max(0, a * alpha)) + ")";
  }

  // Lines of runs ({text, color}) fitted to maxWidth (0: no wrapping); breaks at spaces, within a word only
  // when the word alone is too wide, and always at '\n'.
  function layoutText(ctx, runs, size, weight, maxWidth, wrap, system) {
    ctx.font = font(size, weight, system);
    const lines = [];
    let line = { parts: [], width: 0 };
    const push = () => { lines.push(line); line = { parts: [], width: 0 }; };
    const add = (text, color) => {
      if (!text) return;
      const w = ctx.measureText(text).width;
      const last = line.parts[line.parts.length - 1];
      if (last && last.color === color) { last.text += text; last.width += w; } else line.parts.push({ text, color, width: w });
      line.width += w;
    };
    for (const run of runs) {
      const paragraphs = run.text.split("\n");
      paragraphs.forEach((para, pi) => {
        if (pi > 0) push();
        if (!wrap || !(maxWidth > 0)) { add(para, run.color); return; }
        for (const token of para.split(/( +)/)) {
          if (!token) continue;
          const w = ctx.measureText(token).width;
          if (/^ +$/.test(token)) { if (line.parts.length) add(token, run.color); continue; }
          if (line.width + w > maxWidth + 0.01 && line.parts.length) {
            // Spaces at the end of a line take no room.
            const last = line.parts[line.parts.length - 1];
            const trimmed = last.text.replace(/ +$/, "");
            line.width -= last.width - ctx.measureText(trimmed).width;
            last.width = ctx.measureText(trimmed).width;
            last.text = trimmed;
            push();
          }
          if (w > maxWidth && !line.parts.length) {
            let piece = "";
            for (const ch of token) {
              if (piece && ctx.measureText(piece + ch).width > maxWidth) { add(piece, run.color); push(); piece = ""; }
              piece += ch;
            }
            add(piece, run.color);
          } else add(token, run.color);
        }
      });
    }
    lines.push(line);
    return { lines, lineHeight: size * kLineHeight, width: Math.max(0, ...lines.map((l) => l.width)) };
  }

  function measure(text, size, weight, maxWidth) {
    const l = layoutText(scratch(), [{ text, color: "" }], size, weight, maxWidth, maxWidth > 0);
    return [l.width, l.lines.length * l.lineHeight];
  }

  // ---- art ----
  const art = new Map();       // "asset#element" -> {img, ok, failed}
  const rendered = new Map();  // tinted or tiled renderings
  const kMaxRendered = 256;

  function artImage(root, asset, element, text) {
    const key = asset + "#" + element;
    let a = art.get(key);
    if (a) return a;
    a = { img: null, ok: false, failed: false };
    art.set(key, a);
    try {
      if (text === undefined) text = Module.FS.readFile(root + "/" + asset + ".svg", { encoding: "utf8" });
      const doc = new DOMParser().parseFromString(text, "image/svg+xml");
      const svg = doc.documentElement;
      if (svg.nodeName !== "svg") throw new Error("not an SVG drawing");
      if (element) {
        // Only the element, in its place: every other drawn thing along the way goes.
        let node = doc.getElementById(element);
        if (!node) throw new Error("no element " + element);
        const keep = new Set(["defs", "style", "linearGradient", "radialGradient", "clipPath", "mask", "pattern",
                              "filter", "symbol", "title", "desc", "metadata"]);
        while (node && node !== svg) {
          for (const sib of Array.from(node.parentNode.childNodes))
            if (sib !== node && sib.nodeType === 1 && !keep.has(sib.nodeName)) sib.remove();
          node = node.parentNode;
        }
      }
      svg.setAttribute("preserveAspectRatio", "none");
      const img = new Image();
      a.loaded = new Promise((done) => {
        img.onload = () => { a.ok = true; done(); };
        img.onerror = () => { a.failed = true; console.warn("art: cannot draw " + key); done(); };
      });
      img.src = URL.createObjectURL(new Blob([new XMLSerializer().serializeToString(doc)], { type: "image/svg+xml" }));
      a.img = img;
    } catch (e) {
      a.failed = true;
      console.warn("art missing: " + key + " (" + e.message + "); drawn as a placeholder");
    }
    return a;
  }

  // The drawing at w x h device pixels, tinted (multiplied, alpha kept).
  function artCanvas(a, key, w, h, tint) {
    w = Math.max(1, Math.min(4096, Math.round(w)));
    h = Math.max(1, Math.min(4096, Math.round(h)));
    const k = key + "|" + w + "x" + h + "|" + tint;
    let c = rendered.get(k);
    if (c) return c;
    if (rendered.size > kMaxRendered) rendered.clear();
    c = document.createElement("canvas");
    c.width = w; c.height = h;
    const g = c.getContext("2d");
    g.drawImage(a.img, 0, 0, w, h);
    if (tint !== "rgba(255,255,255,1)") {
      g.globalCompositeOperation = "multiply";
      g.fillStyle = tint;
      g.fillRect(0, 0, w, h);
      g.globalCompositeOperation = "destination-in";
      g.drawImage(a.img, 0, 0, w, h);
    }
    rendered.set(k, c);
    return c;
  }

  // Images decode asynchronously, so every drawing under `root` (whole, and each element with an id) is
  // decoded before the game starts: the first frame, and a script's screenshot, show their art.
  async function preload(root) {
    const waits = [];
    const walk = (dir, prefix) => {
      for (const name of Module.FS.readdir(dir)) {
        if (name === "." || name === "..") continue;
        const path = dir + "/" + name;
        if (Module.FS.isDir(Module.FS.stat(path).mode)) { walk(path, prefix + name + "/"); continue; }
        if (!name.endsWith(".svg")) continue;
        const asset = prefix + name.slice(0, -4);
        const text = Module.FS.readFile(path, { encoding: "utf8" });
        const ids = [""];
        for (const m of text.matchAll(/\sid="([^"]+)"/g)) ids.push(m[1]);
        for (const id of ids) {
          const a = artImage(root, asset, id, text);
          if (a.loaded) waits.push(a.loaded);
        }
      }
    };
    try { walk(root, ""); } catch (e) { console.warn("art: " + root + ": " + e.message); }
    await Promise.all(waits);
  }

  function placeholder(ctx) {
    ctx.fillStyle = "#ff00ff";
    ctx.fillRect(0, 0, 1, 1);
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, 0.5, 0.5);
    ctx.fillRect(0.5, 0.5, 0.5, 0.5);
  }

  // ---- drawing ----
  function draw(list, width, height) {
    const canvas = Module.canvas;
    if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
    const ctx = canvas.getContext("2d");
    const heap = Module.HEAPU8.buffer;
    const u32 = new Uint32Array(heap, list.commands, list.commandCount * kWords);
    const f32 = new Float32Array(heap, list.commands, list.commandCount * kWords);
    const pts = new Float32Array(heap, list.points, list.pointCount * 2);
    const spanU = new Uint32Array(heap, list.spans, list.spanCount * 6);
    const spanF = new Float32Array(heap, list.spans, list.spanCount * 6);
    const chars = new Uint8Array(heap, list.chars, list.charCount);
    const decoder = new TextDecoder();
    const str = (o, n) => (n ? decoder.decode(chars.subarray(o, o + n)) : "");
    const sx = list.width > 0 ? width / list.width : 1, sy = list.height > 0 ? height / list.height : 1;
    const base = [sx, 0, 0, sy, 0, 0];
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.setTransform(...base);
    let clips = 0;

    for (let i = 0; i < list.commandCount; i++) {
      const w = i * kWords;
      const op = u32[w], flags = u32[w + 1], alpha = f32[w + 2];
      const x0 = f32[w + 3], y0 = f32[w + 4], x1 = f32[w + 5], y1 = f32[w + 6];
      const col = (o) => css(f32[w + o], f32[w + o + 1], f32[w + o + 2], f32[w + o + 3], alpha);
      const fillA = f32[w + 10], fill2A = f32[w + 14];
      const strokeWidth = f32[w + 19], radius = f32[w + 20];
      const shadowA = f32[w + 24];
      const first = u32[w + 28], count = u32[w + 29];
      const paint = (top, bottom) => {
        if (!(flags & kGradient)) return col(7);
        const g = ctx.createLinearGradient(0, top, 0, bottom);
        g.addColorStop(0, col(7));
        g.addColorStop(1, col(11));
        return g;
      };
      // Fill (with its shadow), then the edge line.
      const shape = (path, evenOdd) => {
        const visible = fillA > 0 || ((flags & kGradient) && fill2A > 0);
        ctx.save();
        if (shadowA > 0) {
          ctx.shadowColor = col(21);
          ctx.shadowOffsetX = f32[w + 25] * sx;
          ctx.shadowOffsetY = f32[w + 26] * sy;
          ctx.shadowBlur = f32[w + 27] * Math.min(sx, sy);
        }
        if (visible || shadowA > 0) {
          ctx.fillStyle = visible ? paint(y0, y1) : "rgba(0,0,0,1)";
          if (!visible) ctx.globalAlpha = 0.0001;
          ctx.fill(path, evenOdd ? "evenodd" : "nonzero");
        }
        ctx.restore();
        if (strokeWidth > 0 && f32[w + 18] > 0) {
          ctx.strokeStyle = col(15);
          ctx.lineWidth = strokeWidth;
          ctx.lineJoin = "round";
          ctx.stroke(path);
        }
      };
      const rounded = (r) => {
        const p = new Path2D();
        r = Math.max(0, Math.min(r, (x1 - x0) / 2, (y1 - y0) / 2));
        if (!(x1 > x0 && y1 > y0)) return p;
        p.moveTo(x0 + r, y0);
        p.arcTo(x1, y0, x1, y1, r);
        p.arcTo(x1, y1, x0, y1, r);
        p.arcTo(x0, y1, x0, y0, r);
        p.arcTo(x0, y0, x1, y0, r);
        p.closePath();
        return p;
      };
      const polygon = () => {
        const p = new Path2D();
        for (let k = 0; k < count; k++) {
          const x = pts[(first + k) * 2], y = pts[(first + k) * 2 + 1];
          if (k === 0) p.moveTo(x, y); else p.lineTo(x, y);
        }
        p.closePath();
        return p;
      };
      // The unit view box ((0,0) bottom-left) onto pixels, as a transform of an image's w x h pixels.
      const unitImage = (iw, ih) => {
        const a = f32[w + 34], b = f32[w + 35], c = f32[w + 36], d = f32[w + 37], e = f32[w + 38], f = f32[w + 39];
        return [a / iw, b / iw, -c / ih, -d / ih, c + e, d + f];
      };
      const scaleOf = () => {
        const a = f32[w + 34], b = f32[w + 35], c = f32[w + 36], d = f32[w + 37];
        return [Math.hypot(a * sx, b * sy), Math.hypot(c * sx, d * sy)];
      };

      switch (op) {
        case Op.Clear: {
          ctx.save();
          ctx.setTransform(...base);
          ctx.fillStyle = paint(0, list.height);
          ctx.fillRect(0, 0, list.width, list.height);
          ctx.restore();
          break;
        }
        case Op.FillRect: {
          const p = new Path2D();
          p.rect(x0, y0, x1 - x0, y1 - y0);
          shape(p, false);
          break;
        }
        case Op.RoundedRect: shape(rounded(radius), false); break;
        case Op.Polygon: if (count >= 3) shape(polygon(), true); break;
        case Op.Ellipse: {
          const p = new Path2D();
          if (x1 > x0 && y1 > y0) p.ellipse((x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, 0, 0, 2 * Math.PI);
          shape(p, false);
          break;
        }
        case Op.Capsule: {
          if (count < 2) break;
          const ax = pts[first * 2], ay = pts[first * 2 + 1], bx = pts[first * 2 + 2], by = pts[first * 2 + 3];
          const p = new Path2D();
          if (ax === bx && ay === by) p.arc(ax, ay, radius, 0, 2 * Math.PI);
          else {
            const t = Math.atan2(by - ay, bx - ax);
            p.arc(bx, by, radius, t - Math.PI / 2, t + Math.PI / 2);
            p.arc(ax, ay, radius, t + Math.PI / 2, t + 1.5 * Math.PI);
            p.closePath();
          }
          shape(p, false);
          break;
        }
        case Op.Text: {
          const size = f32[w + 40], weight = u32[w + 41], hAlign = u32[w + 42], vAlign = u32[w + 43];
          const runs = [];
          for (let k = 0; k < count; k++) {
            const s = (first + k) * 6;
            runs.push({ text: str(spanU[s], spanU[s + 1]), color: css(spanF[s + 2], spanF[s + 3], spanF[s + 4], spanF[s + 5], alpha) });
          }
          const system = (flags & kSystemFace) !== 0;
          const l = layoutText(ctx, runs, size, weight, x1 - x0, (flags & kWrap) !== 0, system);
          const total = l.lines.length * l.lineHeight;
          let y = vAlign === 0 ? y0 : vAlign === 1 ? (y0 + y1 - total) / 2 : y1 - total;
          ctx.textBaseline = "middle";
          ctx.textAlign = "left";
          ctx.font = font(size, weight, system);
          for (const line of l.lines) {
            let x = hAlign === 0 ? x0 : hAlign === 1 ? (x0 + x1 - line.width) / 2 : x1 - line.width;
            const mid = y + l.lineHeight / 2;
            if (strokeWidth > 0 && f32[w + 18] > 0) {
              ctx.strokeStyle = col(15);
              ctx.lineWidth = strokeWidth * 2;
              ctx.lineJoin = "round";
              let sxp = x;
              for (const part of line.parts) { ctx.strokeText(part.text, sxp, mid); sxp += part.width; }
            }
            for (const part of line.parts) {
              ctx.fillStyle = part.color;
              ctx.fillText(part.text, x, mid);
              x += part.width;
            }
            y += l.lineHeight;
          }
          break;
        }
        case Op.Art:
        case Op.ArtPolygon: {
          const asset = str(u32[w + 30], u32[w + 31]), element = str(u32[w + 32], u32[w + 33]);
          const a = artImage(list.artRoot, asset, element);
          // The tint's colour multiplies the drawing's; its alpha, with the command's, fades the whole.
          const tint = css(f32[w + 7], f32[w + 8], f32[w + 9], 1, 1);
          const [pw, ph] = scaleOf();
          ctx.save();
          ctx.globalAlpha = Math.max(0, Math.min(1, alpha * f32[w + 10]));
          if (op === Op.Art) {
            if (a.ok) {
              const img = artCanvas(a, asset + "#" + element, pw, ph, tint);
              ctx.transform(...unitImage(img.width, img.height));
              ctx.drawImage(img, 0, 0);
            } else if (a.failed) {
              ctx.transform(...unitImage(1, 1));
              placeholder(ctx);
            }
          } else if (count >= 3) {
            const p = polygon();
            if (a.ok) {
              const img = artCanvas(a, asset + "#" + element, Math.min(pw, 1024), Math.min(ph, 1024), tint);
              const pattern = ctx.createPattern(img, "repeat");
              pattern.setTransform(new DOMMatrix(unitImage(img.width, img.height)));
              ctx.fillStyle = pattern;
              ctx.fill(p, "evenodd");
            } else if (a.failed) {
              ctx.fillStyle = "#ff00ff";
              ctx.fill(p, "evenodd");
            }
          }
          ctx.restore();
          break;
        }
        case Op.PushClip: {
          ctx.save();
          ctx.clip(rounded(radius));
          clips++;
          break;
        }
        case Op.PopClip: {
          if (clips > 0) { ctx.restore(); clips--; }
          break;
        }
      }
    }
    while (clips-- > 0) ctx.restore();
  }

  function savePng(file) {
    const url = Module.canvas.toDataURL("image/png");
    const bin = atob(url.substring(url.indexOf(",") + 1));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    Module.FS.writeFile(file, bytes);
  }

  window.shiftraceCanvas = { draw, measure, savePng, layoutText, preload };
})();
