#!/usr/bin/env node
// Prints the page's initial payload: every file the built page needs before
// its first screen (the document, its classic and module scripts with their
// static imports, stylesheets and icon), each brotli-compressed as the asset
// table stores it, against the 350 KB budget; and whether any heavy library
// (mermaid, pdf.js, KaTeX) is part of that first load.
//
//   node bench/page_payload.mjs [web build dir]
// The directory defaults to $TESSORIC_BUILD_DIR/share/tessoric/web, else
// build/share/tessoric/web.

import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const dir = path.resolve(
  process.argv[2] ??
    path.join(process.env.TESSORIC_BUILD_DIR ? path.resolve(process.env.TESSORIC_BUILD_DIR) : path.join(repo, "build"), "share/tessoric/web"),
);
const BUDGET = 350 * 1024;
const HEAVY = [
  ["mermaid", /mermaid/i],
  ["pdf.js", /pdfjs|GlobalWorkerOptions/],
  ["KaTeX", /katex/i],
];

if (!existsSync(path.join(dir, "index.html"))) {
  console.error(`page_payload: no built page at ${dir}`);
  process.exit(2);
}

const local = (ref, from) => {
  if (/^[a-z]+:|^\/\//i.test(ref)) return null;
  const clean = ref.split(/[?#]/)[0];
  return clean.startsWith("/") ? path.join(dir, clean) : path.resolve(path.dirname(from), clean);
};

const files = new Set();
const queue = [path.join(dir, "index.html")];
while (queue.length) {
  const file = queue.shift();
  if (files.has(file) || !existsSync(file)) continue;
  files.add(file);
  const text = readFileSync(file, "utf8");
  const refs = [];
  if (file.endsWith(".html")) {
    for (const m of text.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)) refs.push(m[1]);
    for (const m of text.matchAll(/<link\b[^>]*\brel="(stylesheet|icon|modulepreload)"[^>]*\bhref="([^"]+)"/g)) refs.push(m[2]);
    for (const m of text.matchAll(/<link\b[^>]*\bhref="([^"]+)"[^>]*\brel="(stylesheet|icon|modulepreload)"/g)) refs.push(m[1]);
  } else if (file.endsWith(".js")) {
    // Static imports only: dynamic import() is loaded later, on demand.
    for (const m of text.matchAll(/(?:^|[;\s}])(?:import|export)\s*(?:[\w*{}\s,$]+from\s*)?["']([^"']+\.js)["']/g)) refs.push(m[1]);
  } else if (file.endsWith(".css")) {
    for (const m of text.matchAll(/@import\s+(?:url\()?["']?([^"')]+\.css)/g)) refs.push(m[1]);
  }
  for (const ref of refs) {
    const target = local(ref, file);
    if (target) queue.push(target);
  }
}

let raw = 0;
let compressed = 0;
const rows = [];
for (const file of files) {
  const data = readFileSync(file);
  const size = brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += data.length;
  compressed += size;
  rows.push([path.relative(dir, file), data.length, size]);
}
rows.sort((a, b) => b[2] - a[2]);
for (const [name, rawSize, size] of rows) {
  console.log(`${(size / 1024).toFixed(1).padStart(8)} KB br  ${(rawSize / 1024).toFixed(1).padStart(8)} KB raw  ${name}`);
}
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
console.log(`initial payload: ${kb(compressed)} brotli (${kb(raw)} raw) in ${files.size} files; budget ${kb(BUDGET)}: ${compressed <= BUDGET ? "within" : "OVER"}`);
const heavy = HEAVY.filter(([, pattern]) => [...files].some((f) => !f.endsWith(".html") && pattern.test(readFileSync(f, "utf8"))));
console.log(`heavy libraries in the first load: ${heavy.length ? heavy.map(([name]) => name).join(", ") : "none"}`);
