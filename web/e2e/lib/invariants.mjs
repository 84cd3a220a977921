// What must hold on every page of every browser check, whatever the check is
// about. Every context opened through `launchBrowser()` is recorded from its
// first moment: the requests the page sends, what it prints, its uncaught
// errors and rejections, its policy violations, and where typed secrets end
// up. `check.finish()` then fails the check, naming what it saw, when
//
//   storm    one path (with its query) is read (GET) more than 10 times
//            within any 5 s by one context;
//   command  one `command_id` is sent with two different bodies;
//   error    the page logs an error, leaves an error or a rejection unhandled,
//            or breaks the content policy;
//   secret   a secret registered with `typedSecret` shows in a DOM attribute,
//            in local or session storage, in the console, in a page address
//            or in any request other than the one that saves it.
//
// A check declares what it provokes on purpose, each with its reason:
//
//   const check = checker("channels", { allow: [
//     { rule: "storm", match: "/api/v1/events", reason: "the reconnect storm is the subject" },
//     { rule: "error", match: /保存失败/, reason: "the refused save is logged" },
//   ]});
//   // or later: check.allow({ rule, match, reason })
//
// `match` is a text (contained) or a regular expression, tried against the
// finding's line. An allowance for a fault that is still to be fixed starts its
// reason with "known fault:" and names the fault; it is reported once it is no
// longer needed.

export const STORM_READS = 10;
export const STORM_WINDOW_MS = 5000;

const RULES = ["storm", "command", "error", "secret"];

// Runs in every page before its own scripts: reports policy violations,
// unhandled rejections, secrets written into attributes or storage.
function pageRecorder() {
  const report = (kind, detail, marker = "") => {
    try {
      window.__tessoricInvariant?.(kind, detail, marker);
    } catch {
      // the binding is gone while the page closes
    }
  };
  window.__tessoricMarkers = window.__tessoricMarkers ?? [];
  const held = (text) => (typeof text === "string" ? window.__tessoricMarkers.find((m) => text.includes(m)) : undefined);
  document.addEventListener("securitypolicyviolation", (event) => {
    report("violation", `${event.violatedDirective} ${event.blockedURI} ${event.sourceFile}:${event.lineNumber}`);
  });
  window.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    report("rejection", String(reason?.stack ?? reason?.message ?? reason));
  });
  const describe = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ""}${el.getAttribute?.("aria-label") ? `[aria-label="${el.getAttribute("aria-label")}"]` : ""}`;
  const scan = (el) => {
    if (!el.attributes) return;
    for (const attr of el.attributes) {
      const marker = held(attr.value);
      if (marker) report("attribute", `${describe(el)} ${attr.name}`, marker);
    }
  };
  window.__tessoricSweep = () => {
    if (!window.__tessoricMarkers.length) return;
    for (const el of document.querySelectorAll("*")) scan(el);
    for (const [name, store] of [["localStorage", window.localStorage], ["sessionStorage", window.sessionStorage]]) {
      try {
        for (let i = 0; i < store.length; i += 1) {
          const key = store.key(i);
          const marker = held(key) ?? held(store.getItem(key));
          if (marker) report("storage", `${name} ${key}`, marker);
        }
      } catch {
        // storage refused on this origin
      }
    }
  };
  const observer = new MutationObserver((records) => {
    if (!window.__tessoricMarkers.length) return;
    for (const r of records) {
      if (r.type === "attributes") scan(r.target);
      else for (const node of r.addedNodes) if (node.nodeType === 1) {
        scan(node);
        for (const el of node.querySelectorAll("*")) scan(el);
      }
    }
  });
  const start = () => observer.observe(document, { subtree: true, childList: true, attributes: true });
  if (document.documentElement) start();
  else document.addEventListener("readystatechange", start, { once: true });
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    const marker = held(String(key)) ?? held(String(value));
    if (marker) report("storage", `${this === window.sessionStorage ? "sessionStorage" : "localStorage"} ${key}`, marker);
    return setItem.call(this, key, value);
  };
}

/** The request target: a path with its query (another query is another resource). */
const targetOf = (url) => {
  try {
    const u = new URL(url);
    return u.pathname + u.search;
  } catch {
    return url;
  }
};

const pathOf = (url) => {
  try {
    return new URL(url).pathname;
  } catch {
    return url;
  }
};

/** The same JSON with its keys in order, so that key order never makes two bodies differ. */
function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") return Object.fromEntries(Object.keys(value).sort().map((k) => [k, canonical(value[k])]));
  return value;
}

function commandOf(body) {
  if (typeof body !== "string" || !body.includes("command_id")) return null;
  try {
    const parsed = JSON.parse(body);
    if (!parsed || typeof parsed !== "object" || typeof parsed.command_id !== "string") return null;
    return { id: parsed.command_id, body: JSON.stringify(canonical(parsed)) };
  } catch {
    return null;
  }
}

const short = (text, n = 160) => (text.length > n ? `${text.slice(0, n)}…` : text);

/**
 * Keeps what the pages of one check did. The findings are computed from the
 * record alone, so a test can feed a record it made up.
 */
export function createRecorder() {
  const record = { requests: [], logs: [], marks: [], addresses: [] };
  const secrets = [];
  const contexts = new Set();
  let nextContext = 1;

  async function attach(context) {
    const ctx = nextContext;
    nextContext += 1;
    contexts.add(context);
    context.on("request", (request) => {
      record.requests.push({
        ctx,
        at: Date.now(),
        method: request.method(),
        url: request.url(),
        type: request.resourceType(),
        headers: request.headers(),
        body: request.postData() ?? "",
      });
    });
    context.on("console", (message) => {
      record.logs.push({ kind: `console.${message.type()}`, text: message.text(), url: message.location()?.url ?? "" });
    });
    context.on("weberror", (error) => {
      const e = error.error();
      record.logs.push({ kind: "uncaught", text: String(e?.stack ?? e?.message ?? e) });
    });
    const watchFrames = (page) => page.on("framenavigated", (frame) => record.addresses.push(frame.url()));
    context.on("page", watchFrames);
    for (const page of context.pages()) watchFrames(page);
    await context.exposeBinding("__tessoricInvariant", (_source, kind, detail, marker) => {
      if (kind === "violation" || kind === "rejection") record.logs.push({ kind, text: String(detail) });
      else record.marks.push({ kind, text: String(detail), marker: String(marker) });
    });
    await context.addInitScript(pageRecorder);
    const close = context.close.bind(context);
    context.close = async (...args) => {
      await sweep(context);
      contexts.delete(context);
      return close(...args);
    };
  }

  async function sweep(context) {
    if (!secrets.length) return;
    for (const page of context.pages()) {
      for (const frame of page.frames()) {
        await frame.evaluate(() => window.__tessoricSweep?.()).catch(() => {});
      }
    }
  }

  /** Sweeps every context still open: before the browser closes under them. */
  async function sweepAll() {
    for (const context of contexts) await sweep(context);
  }

  /**
   * Registers a secret a check types. `savedBy(request)` answers whether a
   * request is the one that saves it (it may carry the secret); a request is
   * `{ method, url, body, headers }`.
   */
  async function typedSecret(value, savedBy = () => false) {
    if (!value || value.length < 6) throw new Error("a secret marker must be at least 6 characters, so that it cannot match by chance");
    secrets.push({ value, savedBy });
    const marker = (v) => {
      window.__tessoricMarkers = window.__tessoricMarkers ?? [];
      if (!window.__tessoricMarkers.includes(v)) window.__tessoricMarkers.push(v);
    };
    for (const context of contexts) {
      await context.addInitScript(marker, value);
      for (const page of context.pages()) for (const frame of page.frames()) await frame.evaluate(marker, value).catch(() => {});
    }
  }

  return { record, secrets, attach, sweepAll, typedSecret, findings: () => findings(record, secrets), peaks: () => readPeaks(record) };
}

/** The most reads of each path by each context within any storm window, busiest first. */
export function readPeaks(record) {
  const reads = new Map();
  for (const r of record.requests) {
    if (r.method !== "GET") continue;
    const key = `${r.ctx ?? 0} ${targetOf(r.url)}`;
    if (!reads.has(key)) reads.set(key, []);
    reads.get(key).push(r.at);
  }
  const peaks = [];
  for (const [key, times] of reads) {
    times.sort((a, b) => a - b);
    let worst = 0;
    let from = 0;
    for (let i = 0, j = 0; i < times.length; i += 1) {
      while (times[i] - times[j] > STORM_WINDOW_MS) j += 1;
      if (i - j + 1 > worst) [worst, from] = [i - j + 1, times[j]];
    }
    const space = key.indexOf(" ");
    const [ctx, path] = [key.slice(0, space), key.slice(space + 1)];
    peaks.push({ ctx: Number(ctx), path, reads: worst, from });
  }
  return peaks.sort((a, b) => b.reads - a.reads);
}

/** What broke the rules in a record: `[{ rule, text }]`. */
export function findings(record, secrets = []) {
  const found = [];

  for (const peak of readPeaks(record)) {
    if (peak.reads > STORM_READS) {
      found.push({ rule: "storm", text: `${peak.path} read ${peak.reads} times within ${STORM_WINDOW_MS / 1000} s (context ${peak.ctx}, from ${new Date(peak.from).toISOString()})` });
    }
  }

  const bodies = new Map();
  for (const r of record.requests) {
    const command = commandOf(r.body);
    if (!command) continue;
    if (!bodies.has(command.id)) bodies.set(command.id, { first: r, bodies: new Set() });
    const seen = bodies.get(command.id);
    if (seen.bodies.size && !seen.bodies.has(command.body)) {
      found.push({ rule: "command", text: `command ${command.id} sent with two bodies: ${r.method} ${pathOf(r.url)} ${short(command.body, 300)} after ${seen.first.method} ${pathOf(seen.first.url)} ${short([...seen.bodies][0], 300)}` });
    }
    seen.bodies.add(command.body);
  }

  const errors = new Set();
  for (const log of record.logs) {
    if (log.kind === "console.error") {
      // Chromium's own line for a failed request (a failing status, a dropped
      // connection): the browser's, not the page's.
      if (log.text.startsWith("Failed to load resource: ")) continue;
      errors.add(`console error: ${log.text}`);
    } else if (log.kind === "uncaught") errors.add(`uncaught: ${log.text}`);
    else if (log.kind === "rejection") errors.add(`unhandled rejection: ${log.text}`);
    else if (log.kind === "violation") errors.add(`policy violation: ${log.text}`);
  }
  for (const text of errors) found.push({ rule: "error", text: short(text, 400) });

  for (const { value, savedBy } of secrets) {
    const name = `${value.slice(0, 3)}…`;
    const leaks = new Set();
    for (const mark of record.marks) if (mark.marker === value) leaks.add(`${mark.kind === "attribute" ? "DOM attribute" : "storage"} ${mark.text}`);
    for (const log of record.logs) if (log.text.includes(value)) leaks.add(`${log.kind} line`);
    for (const address of record.addresses) if (address.includes(value)) leaks.add(`page address ${pathOf(address)}`);
    for (const r of record.requests) {
      const carries = r.url.includes(value) || r.body.includes(value) || Object.values(r.headers ?? {}).some((v) => String(v).includes(value));
      if (carries && !savedBy(r)) leaks.add(`request ${r.method} ${pathOf(r.url)}`);
    }
    for (const where of leaks) found.push({ rule: "secret", text: `secret ${name} in ${where}` });
  }
  return found;
}

/** Checks an allowance as a check declares it; answers it normalised. */
export function allowance(entry) {
  if (!entry || !RULES.includes(entry.rule)) throw new Error(`an allowance names one of the rules ${RULES.join(", ")}`);
  if (!(typeof entry.match === "string" && entry.match) && !(entry.match instanceof RegExp)) throw new Error("an allowance says what it matches");
  if (typeof entry.reason !== "string" || !entry.reason.trim()) throw new Error("an allowance gives its reason");
  return { ...entry, used: 0 };
}

const matches = (entry, text) => (entry.match instanceof RegExp ? entry.match.test(text) : text.includes(entry.match));

/** Splits findings into the ones still failing and marks the allowances that were needed. */
export function judge(found, allowances) {
  const failing = [];
  for (const f of found) {
    const entry = allowances.find((a) => a.rule === f.rule && matches(a, f.text));
    if (entry) entry.used += 1;
    else failing.push(f);
  }
  return failing;
}

/** The recorder of this process's check: one check runs per process. */
export const current = createRecorder();

/** Registers a secret the check types; see `createRecorder().typedSecret`. */
export const typedSecret = (value, savedBy) => current.typedSecret(value, savedBy);
