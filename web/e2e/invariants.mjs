// The invariants every browser check applies (lib/invariants.mjs) catch their
// faults: a small page served here commits each fault on purpose, in a context
// recorded on its own, and the findings must name it; the same page behaving
// well leaves none, and an allowance with its reason silences what it matches.

import { createRecorder, judge, allowance } from "./lib/invariants.mjs";
import { checker, launchBrowser } from "./lib/standin.mjs";
import { until } from "./lib/policy.mjs";
import { pageWrites, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("invariants");
const origin = "http://invariants.test";
const browser = await launchBrowser({ record: false });

const html = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<label>密钥 <input id="key" aria-label="密钥"></label>
<label>备注 <textarea id="note" aria-label="备注"></textarea></label>
<button id="save" type="button">保存</button>
<img id="blocked" alt="">
<script src="/page.js"></script>
</body></html>`;

// The page's faults are switched by its address: #mirror copies the typed
// key into the value attribute as a controlled input does; #clear rebuilds the
// note from "the service" on every focus; #guard makes 保存 send its write
// (which has no command id) once, however often it is pressed.
const script = `
const key = document.getElementById("key");
const note = document.getElementById("note");
if (location.hash.includes("mirror")) key.addEventListener("input", () => key.setAttribute("value", key.value));
if (location.hash.includes("clear")) window.addEventListener("focus", () => { note.value = ""; });
window.read = (path, times) => Promise.all(Array.from({ length: times }, () => fetch(path)));
const save = document.getElementById("save");
window.clicks = 0;
window.sent = 0;
save.addEventListener("click", () => {
  window.clicks += 1;
  if (location.hash.includes("guard") && window.sent > 0) return;
  window.sent += 1;
  window.send("/api/preset", JSON.stringify({ name: "全员评审" }));
});
window.send = (path, body) => fetch(path, { method: "POST", headers: { "content-type": "application/json" }, body });
`;

async function scenario(hash, act, { csp = "default-src 'self'; img-src 'self'" } = {}) {
  const recorder = createRecorder();
  const context = await browser.newContext();
  await recorder.attach(context);
  await context.route(`${origin}/**`, (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === "/") return route.fulfill({ contentType: "text/html; charset=utf-8", body: html, headers: { "content-security-policy": csp } });
    if (url.pathname === "/page.js") return route.fulfill({ contentType: "text/javascript", body: script });
    return route.fulfill({ contentType: "application/json", body: "{}" });
  });
  const page = await context.newPage();
  await page.goto(`${origin}/#${hash}`);
  await act(page, recorder);
  await context.close();
  return recorder;
}

/** Waits until the recorder's findings of `rule` hold `want` (a text or a pattern). */
async function finds(recorder, rule, want) {
  const test = () => recorder.findings().some((f) => f.rule === rule && (want instanceof RegExp ? want.test(f.text) : f.text.includes(want)));
  return until(test, 10000);
}

const secret = "sk-marker-5f2c9e";
const savesKey = (r) => r.method === "POST" && new URL(r.url).pathname === "/api/key";

try {
  // Behaving well: ten reads of one path, one read each of twelve folders, a
  // retry with the same body (keys in another order), a secret sent only by
  // its save, an informative console line.
  const clean = await scenario("", async (page, recorder) => {
    await recorder.typedSecret(secret, savesKey);
    await page.getByLabel("密钥").fill(secret);
    await page.evaluate(() => window.read("/api/list", 10));
    await page.evaluate(() => Promise.all(Array.from({ length: 12 }, (_, i) => fetch(`/api/entries?path=d${i}`))));
    await page.evaluate((s) => window.send("/api/key", JSON.stringify({ command_id: "c-1", key: s, n: 1 })), secret);
    await page.evaluate((s) => window.send("/api/key", JSON.stringify({ n: 1, key: s, command_id: "c-1" })), secret);
    await page.evaluate(() => console.log("已保存"));
    await until(() => recorder.record.logs.length > 0);
  });
  const none = clean.findings();
  check.ok(none.length === 0, "a page that behaves well leaves no finding", none.map((f) => f.text).join("; "));

  const storm = await scenario("", async (page, recorder) => {
    await page.evaluate(() => window.read("/api/status?x=1", 11));
    check.ok(await finds(recorder, "storm", "/api/status?x=1 read 11 times"), "eleven reads of one path within 5 s are a storm");
  });
  const allowed = judge(storm.findings(), [allowance({ rule: "storm", match: "/api/status", reason: "the storm is the subject" })]);
  check.ok(allowed.length === 0, "a storm declared as the subject is allowed");

  await scenario("", async (page, recorder) => {
    await page.evaluate(() => window.send("/api/save", JSON.stringify({ command_id: "c-2", text: "一" })));
    await page.evaluate(() => window.send("/api/save", JSON.stringify({ command_id: "c-2", text: "二" })));
    check.ok(await finds(recorder, "command", "command c-2 sent with two bodies"), "one command id with two bodies is found");
  });

  await scenario("", async (page, recorder) => {
    await page.evaluate(() => {
      console.error("读取失败");
      setTimeout(() => {
        throw new Error("未捕获");
      });
      Promise.reject(new Error("未处理"));
      document.getElementById("blocked").src = "https://elsewhere.test/x.png";
    });
    check.ok(await finds(recorder, "error", "console error: 读取失败"), "a console error is found");
    check.ok(await finds(recorder, "error", /uncaught: .*未捕获/), "an uncaught error is found");
    check.ok(await finds(recorder, "error", /rejection: .*未处理/), "an unhandled rejection is found");
    check.ok(await finds(recorder, "error", /policy violation: img-src/), "a policy violation is found");
  });

  await scenario("mirror", async (page, recorder) => {
    await recorder.typedSecret(secret, savesKey);
    await page.getByLabel("密钥").pressSequentially(secret);
    check.ok(await finds(recorder, "secret", /DOM attribute input#key.*value/), "a typed secret copied into an attribute is found");
    await page.evaluate((s) => {
      localStorage.setItem("draft", JSON.stringify({ key: s }));
      console.info(`saving ${s}`);
      history.replaceState(null, "", `#k=${s}`);
      return fetch(`/api/check?key=${s}`);
    }, secret);
    check.ok(await finds(recorder, "secret", "storage localStorage draft"), "a secret in storage is found");
    check.ok(await finds(recorder, "secret", "console.info line"), "a secret in the console is found");
    check.ok(await finds(recorder, "secret", "page address"), "a secret in the address is found");
    check.ok(await finds(recorder, "secret", "request GET /api/check"), "a secret in another request is found");
  });

  // A field cleared by a service push fails the typed-text helper.
  for (const [hash, keeps] of [["", true], ["clear", false]]) {
    await scenario(hash, async (page) => {
      const seen = [];
      const probe = { ok: (condition, what) => seen.push({ condition, what }) };
      await typedTextSurvives(probe, page.getByLabel("备注"), "未保存的想法", async () => {
        await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      }, "a focus");
      check.ok(seen.length === 1 && seen[0].condition === keeps, `the typed-text helper ${keeps ? "passes a kept" : "fails a cleared"} field`, JSON.stringify(seen));
    });
  }

  // A write without a command id pressed twice is two effects, even with one body.
  for (const [hash, once] of [["guard", true], ["", false]]) {
    await scenario(hash, async (page, recorder) => {
      const seen = [];
      const probe = { ok: (condition, what) => seen.push({ condition, what }) };
      const writes = pageWrites((r) => r.path === "/api/preset", recorder);
      await writesOnce(probe, "saving", page.getByRole("button", { name: "保存" }), {
        writes,
        gestures: ["double-click"],
        settled: () => until(async () => {
          const [clicks, sent] = await page.evaluate(() => [window.clicks, window.sent]);
          return clicks === 2 && writes().length === sent;
        }),
      });
      check.ok(seen.length === 1 && seen[0].condition === once, `the writes-once helper ${once ? "passes one write" : "fails a second write with the same body"}`, JSON.stringify(seen));
    });
  }
} finally {
  await browser.close();
}
check.finish();
