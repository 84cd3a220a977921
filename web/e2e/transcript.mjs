// The transcript viewport in Chromium under the application's exact content
// policy: following new output and stopping at the reader's intent, the
// latest-message button, keeping the place when earlier history is
// prepended, per-conversation memory, search through unloaded history, the
// rail and the Alt+Arrow jumps.

import { mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { appPolicy, buildRenderingPages, enforcePolicy } from "./lib/renderingPages.mjs";
import { checker, closeAll, launchBrowser, repoRoot, startStandin } from "./lib/standin.mjs";

const check = checker("transcript");
const screens = path.join(repoRoot, "artifacts", "screens");
mkdirSync(screens, { recursive: true });
const outDir = await buildRenderingPages();
const standin = await startStandin({ webDir: outDir });
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  await enforcePolicy(context, standin.origin, appPolicy());
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${standin.origin}/e2e/rendering/transcript.html`);
  const log = page.getByRole("log", { name: "对话记录" });
  await log.waitFor();
  const until = (fn, arg) =>
    page.waitForFunction(fn, arg, { timeout: 10000 }).then(
      () => true,
      () => false,
    );
  // Waits until the cards near the view have rendered (they render as they come
  // within a view's height or so) and the scroll position holds for two frames
  // (at most 120 frames).
  const settle = () =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          const el = document.querySelector('[role="log"]');
          let last = -1;
          let frames = 0;
          const pending = () => {
            const view = el.getBoundingClientRect();
            return [...el.querySelectorAll(".message-deferred")].some((d) => {
              const box = d.getBoundingClientRect();
              return box.bottom > view.top - 1000 && box.top < view.bottom + 1000;
            });
          };
          const tick = () => {
            if ((el.scrollTop === last && !pending()) || ++frames > 120) return resolve();
            last = el.scrollTop;
            requestAnimationFrame(() => requestAnimationFrame(tick));
          };
          tick();
        }),
    );
  const appended = async (id) => {
    await page.evaluate(() => window.__append());
    await until((key) => document.querySelector(`[data-transcript-anchor="${key}"]`), id);
    await settle();
  };
  const geometry = () =>
    page.evaluate(() => {
      const el = document.querySelector('[role="log"]');
      return { top: el.scrollTop, fromBottom: el.scrollHeight - el.clientHeight - el.scrollTop };
    });
  const offsetOf = (id) =>
    page.evaluate((key) => {
      const el = document.querySelector('[role="log"]');
      const entry = el.querySelector(`[data-transcript-anchor="${key}"]`);
      return entry ? Math.round(entry.getBoundingClientRect().top - el.getBoundingClientRect().top) : null;
    }, id);
  const topEntry = () =>
    page.evaluate(() => {
      const el = document.querySelector('[role="log"]');
      const top = el.getBoundingClientRect().top;
      const entry = [...el.querySelectorAll("[data-transcript-anchor]")].find((e) => e.getBoundingClientRect().bottom > top + 40);
      return entry.getAttribute("data-transcript-anchor");
    });

  check.ok((await geometry()).fromBottom <= 1, "the transcript opens at the bottom");
  await page.evaluate(() => window.__append());
  check.ok(await until(() => { const el = document.querySelector('[role="log"]'); return el.scrollHeight - el.clientHeight - el.scrollTop <= 1 && el.querySelector('[data-transcript-anchor="A-new-0"]'); }), "while following, a new message keeps the view at the bottom");

  // One wheel step up stops following.
  await log.hover();
  await page.mouse.wheel(0, -300);
  await settle();
  const anchor = await topEntry();
  const before = await offsetOf(anchor);
  await appended("A-new-1");
  check.ok((await offsetOf(anchor)) === before, "after a wheel step up, new messages do not move the view", `${before} vs ${await offsetOf(anchor)}`);
  check.ok(await until(() => [...document.querySelectorAll("button")].some((b) => b.textContent === "查看最新消息")), "the latest-message button appears");
  await page.getByRole("button", { name: "查看最新消息" }).click();
  check.ok(await until(() => { const el = document.querySelector('[role="log"]'); return el.scrollHeight - el.clientHeight - el.scrollTop <= 1; }), "the button goes to the bottom");
  await page.evaluate(() => window.__append());
  check.ok(await until(() => { const el = document.querySelector('[role="log"]'); return el.querySelector('[data-transcript-anchor="A-new-2"]') && el.scrollHeight - el.clientHeight - el.scrollTop <= 1; }), "and follows again");

  // Scrolling to the top loads the earlier page and keeps the place.
  await page.mouse.wheel(0, -200);
  await page.evaluate(() => {
    const el = document.querySelector('[role="log"]');
    el.scrollTop = 300;
  });
  await settle();
  await page.mouse.wheel(0, -250);
  await settle();
  const keep = await topEntry();
  const keepOffset = await offsetOf(keep);
  check.ok(await until(() => document.querySelector('[data-transcript-anchor="A-30"]')), "scrolling up near the top loads the earlier page");
  await settle();
  const after = await offsetOf(keep);
  check.ok(after === keepOffset, "the entry in view stays in place when history is prepended", `${keepOffset} → ${after}`);

  // Memory per conversation.
  await page.evaluate(() => { document.querySelector('[role="log"]').scrollTop = 900; });
  await page.mouse.wheel(0, -10);
  await settle();
  const leftAt = await topEntry();
  const leftOffset = await offsetOf(leftAt);
  await page.evaluate(() => window.__switch("B"));
  check.ok(await until(() => document.querySelector('[data-transcript-anchor="B-0"]')), "switching to another conversation");
  const railDots = await page.locator(".transcript-dot").count();
  check.ok(railDots === 20, "twenty user messages give twenty dots", String(railDots));
  check.ok((await geometry()).fromBottom <= 1, "a conversation never opened starts at the bottom");
  await page.evaluate(() => window.__switch("A"));
  await until((key) => document.querySelector(`[data-transcript-anchor="${key}"]`), leftAt);
  await settle();
  check.ok((await offsetOf(leftAt)) === leftOffset, "reopening restores the same entry at the same offset", `${leftOffset} vs ${await offsetOf(leftAt)}`);
  // Messages that arrive after the conversation opens still get their place back.
  await page.evaluate(() => window.__switch("B"));
  await until(() => document.querySelector('[data-transcript-anchor="B-0"]'));
  await page.evaluate(() => window.__switch("A", true));
  await until((key) => document.querySelector(`[data-transcript-anchor="${key}"]`), leftAt);
  await settle();
  check.ok((await offsetOf(leftAt)) === leftOffset, "reopening restores the place once the messages have loaded", `${leftOffset} vs ${await offsetOf(leftAt)}`);
  await page.evaluate(() => window.__switch("B"));
  await until(() => document.querySelector('[data-transcript-anchor="B-0"]'));
  await page.evaluate(() => window.__switch("A"));
  await until((key) => document.querySelector(`[data-transcript-anchor="${key}"]`), leftAt);
  await settle();
  check.ok((await offsetOf(leftAt)) === leftOffset, "and the memory kept it for the next reopening", `${leftOffset} vs ${await offsetOf(leftAt)}`);
  await until(() => document.querySelectorAll(".transcript-dot").length === 28);
  check.ok((await page.locator(".transcript-dot").count()) === 28, "more user messages than dots give 28 dots");

  // A rail dot clicked while following moves there and stays.
  await page.evaluate(() => window.__switch("B"));
  await until(() => document.querySelector('[data-transcript-anchor="B-0"]'));
  await settle();
  check.ok((await geometry()).fromBottom <= 1, "the other conversation follows its end");
  await page.getByRole("button", { name: /^跳转到第 4 条提问/ }).click();
  await settle();
  await page.evaluate(() => window.__append());
  await until(() => document.querySelector('[data-transcript-anchor="B-new-0"]'));
  await settle();
  check.ok((await offsetOf("B-6")) === 24, "a rail click while following moves the message 24 px below the top, and new output leaves it there", String(await offsetOf("B-6")));
  check.ok(await until(() => document.querySelector(".transcript-rail [role=status]")?.textContent === "已跳转到第 4 条消息"), "the jump is announced");
  await page.evaluate(() => window.__switch("A"));
  await until((key) => document.querySelector(`[data-transcript-anchor="${key}"]`), leftAt);
  await settle();

  // Alt+Arrow jumps between user messages.
  await page.mouse.click(5, 650);
  await page.keyboard.press("Alt+ArrowUp");
  await until(() => document.querySelector("[data-transcript-mark]"));
  const marked = await page.evaluate(() => document.querySelector("[data-transcript-mark]")?.getAttribute("data-role"));
  check.ok(marked === "user", "Alt+ArrowUp moves to a user message and marks it", String(marked));

  // Search through history that is not loaded yet.
  await page.keyboard.press("Control+f");
  const search = page.getByRole("searchbox").or(page.getByLabel("搜索对话", { exact: true }).locator("input")).first();
  await page.getByRole("search").getByRole("textbox").fill("稀有标记");
  check.ok(await until(() => document.body.textContent.includes("已查完历史 · 1 处匹配")), "search loads earlier pages until history is exhausted");
  check.ok(await until(() => document.querySelector('[data-transcript-anchor="A-4"]')), "the match lies in history loaded by the search");
  await page.getByRole("search").getByRole("textbox").press("Enter");
  check.ok(await until(() => { const el = document.querySelector('[role="log"]'); const e = el.querySelector('[data-transcript-anchor="A-4"]'); return e && Math.abs(e.getBoundingClientRect().top - el.getBoundingClientRect().top - 16) <= 2 && e.hasAttribute("data-transcript-mark"); }), "Enter locates the match 16 px below the top and marks it", JSON.stringify(await page.evaluate(() => { const el = document.querySelector('[role="log"]'); const e = el.querySelector('[data-transcript-anchor="A-4"]'); return e && { top: e.getBoundingClientRect().top - el.getBoundingClientRect().top, mark: e.hasAttribute("data-transcript-mark"), deferred: !!e.querySelector(".message-deferred") }; })));
  await page.screenshot({ path: path.join(screens, "transcript-search.png") });
  void search;
  await page.getByRole("search").getByRole("textbox").press("Escape");
  check.ok((await page.getByRole("search").count()) === 0, "Escape closes the search");

  const violations = await page.evaluate(() => window.__violations);
  check.ok(violations.length === 0, "no policy violation", violations.slice(0, 5).join("; "));
  check.ok(errors.length === 0, "no page error", errors.join("; "));
} finally {
  await closeAll(browser, standin);
  rmSync(outDir, { recursive: true, force: true });
}
check.finish();
