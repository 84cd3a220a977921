// Trying a form the way a user does, in any screen's browser check.
//
//   // Typed text survives a push from the service:
//   await typedTextSurvives(check, page.getByLabel("名称"), "未保存的名称", () => pushes.focus(page), "a focus");
//
//   // One intent, one effect: the write is applied but its reply is lost,
//   // the user wanders off and back, then retries; the service must have
//   // seen one command id, with one body, for all of it.
//   await oneIntentOneEffect(check, "saving the channel", {
//     writes: pageWrites((r) => r.method === "PUT" && r.path.endsWith("/channels/c1")),
//     act: async () => { /* switch the drop fault on, press save, wait for the uncertain notice */ },
//     detours: { "leave and re-enter": async () => {...}, "reload": async () => {...} },
//     retry: async () => { /* switch the fault off, press retry, wait for the saved state */ },
//   });
//
//   // A double-click or a repeated Enter on a writing button writes once:
//   await writesOnce(check, "saving the channel", page.getByRole("button", { name: "保存" }), {
//     writes: pageWrites(...), settled: () => shows(page.getByText("已保存")),
//   });
//
// `writes` answers the requests of the intent so far; `pageWrites` reads them
// from what the page sent (every context is recorded, see ./invariants.mjs),
// each as `{ method, url, path, body, command }`.

import { current } from "./invariants.mjs";

const commandIdOf = (body) => {
  try {
    const parsed = JSON.parse(body);
    return typeof parsed?.command_id === "string" ? parsed.command_id : null;
  } catch {
    return null;
  }
};

/** The requests the pages sent that `match` accepts, oldest first. */
export function pageWrites(match, recorder = current) {
  return () =>
    recorder.record.requests
      .filter((r) => r.method !== "GET")
      .map((r) => ({ method: r.method, url: r.url, path: new URL(r.url).pathname, body: r.body, command: commandIdOf(r.body) }))
      .filter(match);
}

/** Pushes from the service or the system that a screen must take without losing what is typed. */
export const pushes = {
  /** The window loses and regains focus, and becomes hidden and visible again. */
  async focus(page) {
    await page.evaluate(() => {
      window.dispatchEvent(new Event("blur"));
      for (const state of ["hidden", "visible"]) {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
        document.dispatchEvent(new Event("visibilitychange"));
      }
      delete document.visibilityState;
      window.dispatchEvent(new Event("focus"));
    });
  },
  /** The network goes away and comes back; `reconnected` waits for the screen to say so. */
  async reconnect(page, reconnected) {
    const context = page.context();
    await context.setOffline(true);
    await page.evaluate(() => window.dispatchEvent(new Event("offline")));
    await context.setOffline(false);
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    if (reconnected) await reconnected();
  },
};

async function valueOf(locator) {
  return locator.evaluate((el) => ("value" in el ? el.value : el.innerText));
}

/**
 * Types `text` into the field (key by key, as a user does), lets `push` happen
 * (it waits for its own effect: an event shown, a list refreshed), and checks
 * that the field still holds exactly what was typed.
 */
export async function typedTextSurvives(check, field, text, push, pushName = "a push") {
  await field.click();
  await field.press("ControlOrMeta+a");
  await field.press("Delete");
  await field.pressSequentially(text);
  await push();
  const kept = await valueOf(field);
  return check.ok(kept === text, `typed text survives ${pushName}`, `held ${JSON.stringify(kept)}`);
}

/**
 * One intent, one effect: `act` makes the write whose outcome stays
 * uncertain, each detour takes the user away and back (in order), `retry`
 * repeats it. The requests `writes` answers since `act` began must carry one
 * command id and one body, and there must be at least two (the write and its
 * retry).
 */
export async function oneIntentOneEffect(check, what, { writes, act, detours = {}, retry }) {
  const before = writes().length;
  await act();
  for (const [name, detour] of Object.entries(detours)) await detour(name);
  await retry();
  const sent = writes().slice(before);
  const ids = new Set(sent.map((r) => r.command));
  const bodies = new Set(sent.map((r) => r.body));
  const detail = sent.map((r) => `${r.method} ${r.path} ${r.command}`).join(", ");
  check.ok(sent.length >= 2, `${what}: the write and its retry were sent`, detail);
  check.ok(ids.size === 1 && !ids.has(null), `${what}: one command id for the intent${Object.keys(detours).length ? ` across ${Object.keys(detours).join(", ")}` : ""}`, detail);
  check.ok(bodies.size <= 1, `${what}: the retry repeats the body`, detail);
}

/**
 * A double-click, then a repeated Enter, on a writing button: each gesture
 * writes once. `settled` waits for the screen to show the write's outcome;
 * `reset` (optional) brings the button back between the two gestures.
 */
export async function writesOnce(check, what, button, { writes, settled, reset, gestures = ["double-click", "Enter twice"] }) {
  for (const gesture of gestures) {
    if (reset) await reset();
    const before = writes().length;
    if (gesture === "double-click") await button.dblclick();
    else {
      // A held key repeats into whatever has the focus.
      await button.focus();
      await button.page().keyboard.press("Enter");
      await button.page().keyboard.press("Enter");
    }
    await settled();
    const sent = writes().slice(before);
    const ids = new Set(sent.map((r) => r.command));
    // A write sent again under its command id is answered once; one without
    // an id is another effect each time it is sent, whatever its body.
    const once = ids.has(null) ? sent.length === 1 : sent.length >= 1 && ids.size === 1;
    check.ok(once, `${what}: a ${gesture} writes once`, sent.map((r) => `${r.method} ${r.path} ${r.command}`).join(", ") || "nothing sent");
  }
}

/**
 * Where the toasts lie against the controls `selector` finds (those on screen),
 * once the stack has settled: `toasts` shown, `under` controls on the same
 * height as a toast, `covered` controls a toast lies over.
 */
export async function toastsOver(page, selector) {
  return page.evaluate(async (controls) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const boxes = (s) => [...document.querySelectorAll(s)].map((e) => e.getBoundingClientRect()).filter((b) => b.width > 0 && b.height > 0);
    const where = () => JSON.stringify(boxes("[data-toast-id]").map((b) => [b.left, b.top]));
    // The stack finds its place a frame or two after a change; wait until it stays put.
    for (let i = 0, last = ""; i < 60; i++) {
      await frame();
      const now = where();
      if (now === last) break;
      last = now;
    }
    const toasts = boxes("[data-toast-id]");
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const under = (b) => toasts.some((t) => b.top < t.bottom && t.top < b.bottom);
    const buttons = [...document.querySelectorAll(controls)]
      .map((e) => ({ name: e.getAttribute("aria-label") ?? e.textContent?.trim() ?? "", box: e.getBoundingClientRect() }))
      .filter(({ box: b }) => b.width > 0 && b.height > 0 && b.top < window.innerHeight && b.bottom > 0);
    const covered = buttons.filter(({ box }) => toasts.some((t) => meet(box, t))).map(({ name }) => name);
    return { toasts: toasts.length, under: buttons.filter(({ box }) => under(box)).length, covered: covered.length, names: covered };
  }, selector);
}

/**
 * At each window width, closes the toasts shown and shows one (`show`, again when
 * it closed before it was measured) and tells where it lies against the controls of `selector`
 * (see `toastsOver`), as `{ width, toasts, under, covered, names }`, then calls
 * `after` with the width (a screenshot); the window (of `height`, by default its
 * own) is given back its size after.
 */
export async function toastsOverAtWidths(page, widths, selector, show, after = async () => {}, height = page.viewportSize().height) {
  const size = page.viewportSize();
  const found = [];
  for (const width of widths) {
    await page.setViewportSize({ width, height });
    let seen = { toasts: 0 };
    for (let tries = 0; tries < 3 && seen.toasts === 0; tries++) {
      // One toast at a time: close the ones still shown.
      for (const close of await page.locator('[data-toast-id] button[aria-label="关闭提示"]').all()) await close.click({ timeout: 2000 }).catch(() => {});
      await page.locator("[data-toast-id]").first().waitFor({ state: "detached", timeout: 5000 }).catch(() => {});
      await show();
      seen = await toastsOver(page, selector);
    }
    found.push({ width, ...seen });
    await after(width);
  }
  await page.setViewportSize(size);
  return found;
}

/**
 * Scrolls the nearest scrolling ancestor of `locator`'s element so that the
 * element lies where a toast shows in the bottom-right corner (its top 80 px
 * above the window's bottom), as far as the list can scroll.
 */
export async function scrollToToastCorner(locator) {
  await locator.evaluate((element) => {
    let scroller = element.parentElement;
    while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY))) scroller = scroller.parentElement;
    if (scroller) scroller.scrollTop += element.getBoundingClientRect().top - (window.innerHeight - 80);
  });
}
