import { describe, expect, it } from "vitest";
import type { ConnectionState } from "../connection/connectionState";
import type { ConnectionSnapshot } from "../connection/connectionStore";
import { ERROR_HELP, RECOVERING_BANNER, gateState, gateView } from "./bootGateModel";

const snapshot = (over: Partial<ConnectionSnapshot> = {}): ConnectionSnapshot => ({
  mode: "desktop",
  apiOrigin: "",
  token: "",
  serviceId: null,
  desktopState: null,
  ...over,
});

const check = (version?: string): ConnectionState => ({
  state: "installation_check",
  promptId: "a".repeat(32),
  title: "t",
  message: "m",
  matched: "different",
  ...(version ? { version } : {}),
});

describe("gate state", () => {
  it.each<[string, Partial<ConnectionSnapshot>, string | null]>([
    ["assumes connecting before the shell says anything", {}, "connecting"],
    ["shows nothing once an origin is known without a state", { apiOrigin: "http://127.0.0.1:1" }, null],
    ["shows nothing in browser mode", { mode: "browser" }, null],
    ["shows the shell's state", { desktopState: { state: "error", title: "t", message: "m" } }, "error"],
  ])("%s", (_, over, expected) => {
    expect(gateState(null, snapshot(over))?.state ?? null).toBe(expected);
  });
});

describe("gate view", () => {
  it.each<[ConnectionState, string | undefined, string]>([
    [check(), "0.2.13", "Desktop 0.2.13"],
    [check("0.3.0"), "0.2.13", "Desktop 0.3.0"],
    [{ state: "connecting", title: "t", message: "m" }, "9".repeat(64), `Desktop ${"9".repeat(64)}`],
    [{ state: "connecting", title: "t", message: "m" }, "9".repeat(65), "Desktop"],
    [{ state: "connecting", title: "t", message: "m" }, undefined, "Desktop"],
  ])("tags %j with shell version %j as %j", (state, version, tag) => {
    const view = gateView(state, version);
    expect(view.kind === "card" && view.tag).toBe(tag);
  });

  it.each([
    ["服务启动失败。", ERROR_HELP],
    ["请关闭窗口后重新打开。", null],
  ])("error %j has help line %j", (message, help) => {
    const view = gateView({ state: "error", title: "t", message }, undefined);
    expect(view).toMatchObject({ kind: "card", label: "无法打开", tone: "error", helpLine: help });
  });

  it.each([
    ["", RECOVERING_BANNER],
    [` ${RECOVERING_BANNER} `, RECOVERING_BANNER],
    ["第 1 次重启。", `${RECOVERING_BANNER} 第 1 次重启。`],
  ])("recovering with message %j shows %j over the workbench", (message, banner) => {
    expect(gateView({ state: "recovering", title: "t", message }, undefined)).toEqual({ kind: "workbench", banner });
  });

  it("lets the workbench show for connected and ended", () => {
    expect(gateView({ state: "ended", title: "t", message: "m" }, undefined)).toEqual({ kind: "workbench", banner: null });
    expect(gateView(null, undefined).kind).toBe("workbench");
  });
});
