import { describe, expect, it } from "vitest";
import { lookupConversation, subscribeLookups } from "./conversationLookup";

describe("conversation lookups", () => {
  it("asks each resolver once per identifier and tells every subscriber", async () => {
    const asked: string[] = [];
    const resolver = async (id: string) => {
      asked.push(id);
      return id.endsWith("1") ? { conversationId: id, name: "一" } : null;
    };
    let told = 0;
    subscribeLookups(resolver, () => (told += 1));
    const a = "ts-c-000000000001";
    const b = "ts-c-000000000002";
    expect(lookupConversation(resolver, a)).toEqual({ state: "loading" });
    lookupConversation(resolver, a);
    lookupConversation(resolver, b);
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([a, b]);
    expect(told).toBe(2);
    expect(lookupConversation(resolver, a)).toMatchObject({ state: "resolved", record: { name: "一" } });
    expect(lookupConversation(resolver, b)).toEqual({ state: "missing" });
    const other = async () => {
      throw new Error("offline");
    };
    lookupConversation(other, a);
    await new Promise((r) => setTimeout(r, 0));
    expect(lookupConversation(other, a)).toEqual({ state: "missing" });
  });
});
