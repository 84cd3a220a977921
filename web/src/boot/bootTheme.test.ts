import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";

const script = readFileSync(new URL("../../public/boot-theme.js", import.meta.url), "utf8");

interface Surroundings {
  storage?: Record<string, string> | "throws";
  dark?: boolean | "throws";
  meta?: boolean;
  /** The shell's injected IPC object, when the page runs in the shell. */
  ipc?: unknown;
}

/** Runs the first-paint script against a minimal document and answers what it set. */
function firstPaint({ storage = {}, dark = false, meta = true, ipc }: Surroundings) {
  const attributes: Record<string, string> = {};
  const head: { name: string; content?: string }[] = [];
  const makeMeta = () => ({
    name: "",
    content: undefined as string | undefined,
    setAttribute(key: string, value: string) {
      if (key === "name") this.name = value;
      if (key === "content") this.content = value;
    },
  });
  if (meta) head.push(Object.assign(makeMeta(), { name: "theme-color" }));
  const document = {
    documentElement: { setAttribute: (k: string, v: string) => (attributes[k] = v) },
    head: { appendChild: (m: { name: string }) => head.push(m) },
    createElement: makeMeta,
    querySelector: () => head.find((m) => m.name === "theme-color") ?? null,
  };
  const window: Record<string, unknown> = {
    __TESSORIC_IPC__: ipc,
    get localStorage() {
      if (storage === "throws") throw new Error("denied");
      return { getItem: (key: string) => storage[key] ?? null };
    },
    matchMedia() {
      if (dark === "throws") throw new Error("no media queries");
      return { matches: dark };
    },
  };
  runInNewContext(script, { window, document, JSON });
  return { attributes, themeColor: head.find((m) => m.name === "theme-color")?.content, window };
}

const prefs = (value: unknown) => ({ "tessoric:preferences:v1": JSON.stringify(value) });

describe("first-paint theme", () => {
  it("follows a dark system when nothing is stored", () => {
    const { attributes, themeColor } = firstPaint({ dark: true });
    expect({ attributes, themeColor }).toEqual({
      attributes: {
        "data-theme": "dark",
        "data-theme-preset": "slate",
        "data-light": "soft",
        "data-density": "comfortable",
        "data-reduced-motion": "false",
      },
      themeColor: "#0e0e10",
    });
  });

  it("asks the shell for its bootstrap record at once and leaves the call for the entry", async () => {
    const calls: [string, unknown][] = [];
    const record = { connection: { state: "connecting" } };
    const ipc = {
      invoke: (cmd: string, args: unknown) => {
        calls.push([cmd, args]);
        return Promise.resolve(record);
      },
    };
    const { attributes, window } = firstPaint({ ipc, dark: true });
    expect(calls).toEqual([["desktop_bootstrap_state", {}]]);
    await expect(window.__TESSORIC_EARLY_BOOTSTRAP__).resolves.toBe(record);
    expect(attributes["data-theme"]).toBe("dark");
  });

  it.each([
    ["no IPC object", undefined],
    ["an IPC object that throws", { invoke: () => { throw new Error("refused"); } }],
    ["an IPC object that answers no promise", { invoke: () => 3 }],
  ])("with %s it leaves no early call and still paints the theme", (_, ipc) => {
    const { attributes, window } = firstPaint({ ipc, dark: true });
    expect(window.__TESSORIC_EARLY_BOOTSTRAP__).toBeUndefined();
    expect(attributes["data-theme"]).toBe("dark");
  });

  it.each<[string, Surroundings, Record<string, string>, string]>([
    ["a stored fixed theme over the system", { storage: { "tessoric:appearance": "light" }, dark: true }, { "data-theme": "light" }, "#fcfcfd"],
    ["an unknown stored theme", { storage: { "tessoric:appearance": "sepia" }, dark: true }, { "data-theme": "dark" }, "#0e0e10"],
    ["storage that throws", { storage: "throws", dark: "throws" }, { "data-theme": "light", "data-density": "comfortable" }, "#fcfcfd"],
    ["an unknown preset", { storage: prefs({ themePreset: "neon" }) }, { "data-theme-preset": "slate" }, "#fcfcfd"],
    [
      "known preferences",
      { storage: prefs({ themePreset: "graphite", surfaceLight: "off", density: "cozy", reduceMotion: true }) },
      { "data-theme-preset": "graphite", "data-light": "off", "data-density": "cozy", "data-reduced-motion": "true" },
      "#fcfcfd",
    ],
    ["the other reduced-motion key", { storage: prefs({ reducedMotion: true }) }, { "data-reduced-motion": "true" }, "#fcfcfd"],
    ["a truthy non-boolean motion flag", { storage: prefs({ reduceMotion: "yes" }) }, { "data-reduced-motion": "false" }, "#fcfcfd"],
    ["preferences that are not an object", { storage: prefs([1, 2]) }, { "data-theme-preset": "slate" }, "#fcfcfd"],
    ["broken preference JSON", { storage: { "tessoric:preferences:v1": "{" }, dark: true }, { "data-theme": "dark" }, "#0e0e10"],
    ["a missing theme-color element", { dark: true, meta: false }, { "data-theme": "dark" }, "#0e0e10"],
  ])("handles %s", (_, surroundings, expected, color) => {
    const { attributes, themeColor } = firstPaint(surroundings);
    expect(attributes).toMatchObject(expected);
    expect(themeColor).toBe(color);
  });
});
