// @vitest-environment jsdom
import { deflateRawSync, deflateSync } from "node:zlib";
import { describe, expect, it, vi } from "vitest";
import { parseDrawio } from "./drawioParse";
import { serializeDrawio } from "./drawioWrite";
import { automaticPorts, labelText, portFor } from "./drawioStyle";
import type { DiagramDocument, DiagramPage } from "./drawioModel";

const MODEL = `<mxGraphModel dx="900" dy="500" grid="1"><root>
<mxCell id="0"/><mxCell id="1" parent="0"/>
<mxCell id="group" value="服务组" style="swimlane;startSize=24;fillColor=#dae8fc;" vertex="1" parent="1"><mxGeometry x="100" y="50" width="300" height="200" as="geometry"/></mxCell>
<mxCell id="a" value="API &lt;b&gt;网关&lt;/b&gt;&lt;br&gt;v2" style="rounded=1;whiteSpace=wrap;html=1;fillColor=#fff;glass=1;" vertex="1" parent="group"><mxGeometry x="20" y="40" width="120" height="60" as="geometry"/></mxCell>
<UserObject label="数据库" link="data:page/id,x" tooltip="主库" id="db"><mxCell style="shape=cylinder3;whiteSpace=wrap;" vertex="1" parent="1"><mxGeometry x="500" y="80" width="80" height="100" as="geometry"/></mxCell></UserObject>
<mxCell id="e1" style="edgeStyle=orthogonalEdgeStyle;exitX=0.9;exitY=0.5;entryX=0;entryY=0.5;endArrow=openThin;jumpStyle=arc;" edge="1" parent="1" source="a" target="db"><mxGeometry relative="1" as="geometry"><Array as="points"><mxPoint x="450" y="130"/></Array></mxGeometry></mxCell>
<mxCell id="lbl" value="读写" style="edgeLabel;html=1;" vertex="1" connectable="0" parent="e1"><mxGeometry x="-0.2" relative="1" as="geometry"><mxPoint as="offset"/></mxGeometry></mxCell>
<mxCell id="odd" value="" style="text;" parent="1"><mxGeometry as="geometry"/></mxCell>
</root></mxGraphModel>`;

function plainFile(model: string): string {
  return `<mxfile host="drawio" agent="Mozilla/5.0" version="21.0.0" modified="2024-01-01T00:00:00Z">\n  <diagram id="p1" name="第一页">${model}</diagram>\n  <diagram id="p2" name="Second">\n    ${MODEL.replace(/id="(\w+)"/g, 'id="$1-2"')}\n  </diagram>\n</mxfile>`;
}

function compressedFile(model: string, zlib: "raw" | "zlib" = "raw"): string {
  const bytes = Buffer.from(encodeURIComponent(model), "utf8");
  const packed = (zlib === "raw" ? deflateRawSync(bytes) : deflateSync(bytes)).toString("base64");
  return `<mxfile host="drawio"><diagram id="p1" name="第一页">${packed.replace(/(.{60})/g, "$1\n")}</diagram></mxfile>`;
}

async function parse(text: string): Promise<DiagramDocument> {
  const result = await parseDrawio(text);
  if (!result.ok) throw new Error(result.message);
  return result.document;
}

describe("reading draw.io files", () => {
  it("reads shapes, labels, wrappers, ports, absolute geometry and kept cells", async () => {
    const doc = await parse(plainFile(MODEL));
    expect(doc.host).toBe("drawio");
    expect(doc.mxfileAttrs.agent).toBe("Mozilla/5.0");
    expect(doc.pages.map((p) => [p.id, p.name])).toEqual([["p1", "第一页"], ["p2", "Second"]]);
    const [page] = doc.pages;
    expect(page.modelAttrs).toEqual({ dx: "900", dy: "500", grid: "1" });
    const byId = Object.fromEntries(page.nodes.map((n) => [n.id, n]));
    expect(byId.group).toMatchObject({ shape: "swimlane", swimlaneStartSize: 24, fillColor: "#dae8fc", x: 100, y: 50 });
    expect(byId.a).toMatchObject({ shape: "rounded", label: "API 网关\nv2", x: 120, y: 90, parent: "group" });
    expect(byId.a.extraStyle).toEqual([["glass", "1"]]);
    expect(byId.db).toMatchObject({ shape: "cylinder", label: "数据库", rawObjectTag: "UserObject" });
    expect(byId.db.rawObjectAttrs).toEqual({ link: "data:page/id,x", tooltip: "主库" });
    const [edge] = page.edges;
    expect(edge).toMatchObject({
      routing: "orthogonal",
      endArrow: "open",
      startArrow: "none",
      sourcePort: "E",
      targetPort: "W",
      label: "读写",
      waypoints: [{ x: 450, y: 130 }],
    });
    expect(edge.extraStyle).toEqual([["jumpStyle", "arc"]]);
    // The edge label and the cell that is neither vertex nor edge are kept as they were.
    expect(page.preservedCellsXml).toHaveLength(2);
    expect(page.preservedCellsXml.join()).toContain('id="lbl"');
    expect(page.preservedCellsXml.join()).toContain('id="odd"');
  });

  it.each([
    ["raw deflate", compressedFile(MODEL, "raw")],
    ["zlib deflate", compressedFile(MODEL, "zlib")],
  ])("a compressed page (%s) reads as the same page uncompressed", async (_name, compressed) => {
    const plain = (await parse(plainFile(MODEL))).pages[0];
    const packed = (await parse(compressed)).pages[0];
    expect(packed.nodes).toEqual(plain.nodes);
    expect(packed.edges).toEqual(plain.edges);
    expect(packed.preservedCellsXml).toEqual(plain.preservedCellsXml);
  });

  it.each([
    ["<mxfile><diagram", /^无法解析 \.drawio XML：/],
    ["<svg xmlns='http://www.w3.org/2000/svg'/>", /^不支持的根元素 <svg>，需要标准 draw.io <mxfile> 或 <mxGraphModel>。$/],
    [`<mxfile><diagram name="坏页">${Buffer.from("not a model").toString("base64")}</diagram></mxfile>`, /^页面「坏页」解压后缺少 <mxGraphModel> 定义。$/],
  ])("refuses %s", async (text, message) => {
    const result = await parseDrawio(text);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.message).toMatch(message);
  });

  // Inflating 17 MiB takes a few seconds on a loaded machine: a longer bound.
  it("refuses a compressed page that inflates past the cap instead of filling memory", { timeout: 30_000 }, async () => {
    const huge = Buffer.alloc(17 * 1024 * 1024, 0x41);
    const text = `<mxfile><diagram name="炸弹">${deflateRawSync(huge).toString("base64")}</diagram></mxfile>`;
    const result = await parseDrawio(text);
    expect(result).toEqual({ ok: false, message: "页面「炸弹」解压后超过 16 MiB，无法打开。" });
  });

  it("feeds a compressed page to the decompressor in small steps and stops feeding at the cap", async () => {
    const Real = globalThis.DecompressionStream;
    const fed: number[] = [];
    class Recording {
      readonly writable: WritableStream<Uint8Array>;
      readonly readable: ReadableStream<Uint8Array>;
      constructor(format: CompressionFormat) {
        const real = new Real(format) as unknown as TransformStream<Uint8Array, Uint8Array>;
        const inner = real.writable.getWriter();
        this.readable = real.readable;
        this.writable = new WritableStream<Uint8Array>({
          write: (chunk) => (fed.push(chunk.byteLength), inner.write(chunk)),
          close: () => inner.close(),
          abort: (reason) => inner.abort(reason),
        });
      }
    }
    vi.stubGlobal("DecompressionStream", Recording);
    try {
      const compressed = deflateRawSync(Buffer.alloc(64 * 1024 * 1024, 0x41));
      const text = `<mxfile><diagram name="炸弹">${compressed.toString("base64")}</diagram></mxfile>`;
      const result = await parseDrawio(text, new Date(), { pageBytes: 1024 * 1024, fileBytes: 4 * 1024 * 1024 });
      expect(result.ok).toBe(false);
      expect(Math.max(...fed)).toBeLessThanOrEqual(4096);
      // Only the first steps were handed over before the cap stopped the reading.
      expect(fed.reduce((a, b) => a + b, 0)).toBeLessThan(compressed.byteLength / 2);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("caps what all compressed pages of one file inflate to together", async () => {
    const model = (n: number) => `<mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/><mxCell id="c" value="${"x".repeat(n)}" vertex="1" parent="1"/></root></mxGraphModel>`;
    const page = (name: string, n: number) => `<diagram name="${name}">${deflateRawSync(Buffer.from(model(n))).toString("base64")}</diagram>`;
    const limits = { pageBytes: 1000, fileBytes: 1500 };
    const two = await parseDrawio(`<mxfile>${page("一", 500)}${page("二", 500)}</mxfile>`, new Date(), limits);
    expect(two.ok).toBe(true);
    const three = await parseDrawio(`<mxfile>${page("一", 500)}${page("二", 500)}${page("三", 500)}</mxfile>`, new Date(), limits);
    expect(three.ok).toBe(false);
    if (!three.ok) expect(three.message).toMatch(/^页面「三」解压后，文件中压缩页面的总大小超过 .* MiB，无法打开。$/);
    const big = await parseDrawio(`<mxfile>${page("大", 1200)}</mxfile>`, new Date(), limits);
    expect(big.ok).toBe(false);
    if (!big.ok) expect(big.message).toMatch(/^页面「大」解压后超过 .* MiB，无法打开。$/);
  });

  it("makes documents for empty text, bare models, empty and missing pages", async () => {
    const blank = await parse("  ");
    expect(blank.pages.map((p) => [p.id, p.name, p.dirty])).toEqual([["page-1", "主画布", true]]);
    const bare = await parse(MODEL);
    expect(bare.pages.map((p) => [p.id, p.name, p.nodes.length])).toEqual([["page-1", "页面 1", 3]]);
    const empty = await parse(`<mxfile><diagram id="x"></diagram></mxfile>`);
    expect(empty.pages.map((p) => [p.id, p.name, p.nodes.length, p.dirty])).toEqual([["x", "页面 1", 0, false]]);
    const none = await parse(`<mxfile host="a"/>`);
    expect(none.pages.map((p) => [p.id, p.name, p.dirty])).toEqual([["page-1", "页面 1", true]]);
  });

  it("stops the parent walk at a cycle", async () => {
    const cyclic = MODEL.replace('parent="1"><mxGeometry x="100"', 'parent="a"><mxGeometry x="100"');
    const page = (await parse(cyclic)).pages[0];
    expect(page.nodes.find((n) => n.id === "a")).toBeDefined();
  });
});

describe("writing draw.io files", () => {
  it("writes an untouched page back byte for byte, compressed or not", async () => {
    for (const text of [plainFile(MODEL), compressedFile(MODEL)]) {
      const doc = await parse(text);
      const written = serializeDrawio(doc);
      const sources = text.match(/<diagram[\s\S]*?<\/diagram>/g)!;
      for (const source of sources) expect(written).toContain(`  ${source}`);
    }
  });

  it("keeps what it does not understand through an edit and reads back the same model", async () => {
    const doc = await parse(plainFile(MODEL));
    const page = doc.pages[0];
    page.nodes.find((n) => n.id === "a")!.label = "改过的\n两行";
    page.dirty = true;
    const written = serializeDrawio(doc);
    // The second page was not touched.
    expect(written).toContain(doc.pages[1].rawDiagramXml!);
    const again = await parse(written);
    const edited = again.pages[0];
    const summary = (nodes: typeof page.nodes) =>
      nodes.map((n) => [n.id, n.label, n.shape, n.x, n.y, n.width, n.height, n.parent]).sort();
    expect(summary(edited.nodes)).toEqual(summary(page.nodes));
    expect(edited.nodes.find((n) => n.id === "a")!.extraStyle).toEqual([["glass", "1"]]);
    // Written again from what it read, the page comes out the same.
    edited.dirty = true;
    const fixed = new Date("2026-01-01T00:00:00Z");
    expect(serializeDrawio(again, fixed)).toBe(serializeDrawio(doc, fixed));
    expect(edited.edges[0]).toMatchObject({ source: "a", target: "db", routing: "orthogonal", sourcePort: "E", targetPort: "W", waypoints: [{ x: 450, y: 130 }] });
    expect(edited.edges[0].label).toBe("读写");
    expect(edited.modelAttrs).toMatchObject({ dx: "900", grid: "1", pageWidth: "1169" });
    expect(written).toContain('tooltip="主库"');
    expect(written).toContain("jumpStyle=arc;");
    expect(written).toContain('value="改过的&lt;br&gt;两行"');
    // Kept cells first, then nodes parents first, then edges, then edge labels.
    const order = ["odd", "group", "db", "\"a\"", "e1", "lbl"].map((id) => written.indexOf(id.startsWith('"') ? `id=${id}` : `id="${id}"`));
    expect(order).toEqual([...order].sort((x, y) => x - y));
  });

  // Cells shaped as draw.io and its users write them; each page is edited (its first node
  // moved), written, and read back: what the model does not name must survive.
  const cells = (xml: string) =>
    `<mxfile><diagram id="p" name="页"><mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/>${xml}</root></mxGraphModel></diagram></mxfile>`;
  const edited = async (xml: string) => {
    const doc = await parse(cells(xml));
    doc.pages[0].nodes[0].x += 10;
    doc.pages[0].dirty = true;
    const written = serializeDrawio(doc);
    return { written, page: (await parse(written)).pages[0] };
  };
  const styleOf = (written: string, id: string) => new RegExp(`id="${id}"[^>]*style="([^"]*)"|style="([^"]*)"[^>]*id="${id}"`).exec(written)?.slice(1).find(Boolean) ?? "";
  it.each([
    [
      "an entity-relation table with crow's-foot arrows",
      `<mxCell id="t" value="users" style="shape=table;startSize=30;container=1;collapsible=1;childLayout=tableLayout;fontStyle=1;" vertex="1" parent="1"><mxGeometry x="40" y="40" width="180" height="90" as="geometry"/></mxCell>
       <mxCell id="u" value="orders" style="shape=table;startSize=30;container=1;" vertex="1" parent="1"><mxGeometry x="300" y="40" width="180" height="90" as="geometry"/></mxCell>
       <mxCell id="r" style="edgeStyle=entityRelationEdgeStyle;endArrow=ERmany;startArrow=ERmandOne;endFill=0;" edge="1" parent="1" source="t" target="u"><mxGeometry relative="1" as="geometry"/></mxCell>`,
      (written: string) => {
        expect(styleOf(written, "t")).toMatch(/(^|;)shape=table;/);
        expect(styleOf(written, "t")).toContain(";startSize=30;");
        expect(styleOf(written, "t")).toContain("childLayout=tableLayout;");
        expect(styleOf(written, "r")).toMatch(/startArrow=ERmandOne;endArrow=ERmany;/);
      },
    ],
    [
      "a hexagon and an arrow the model has no name for",
      `<mxCell id="h" value="步骤" style="shape=hexagon;perimeter=hexagonPerimeter2;whiteSpace=wrap;html=1;fixedSize=1;" vertex="1" parent="1"><mxGeometry x="10" y="10" width="120" height="80" as="geometry"/></mxCell>
       <mxCell id="k" value="下一步" style="rounded=1;" vertex="1" parent="1"><mxGeometry x="200" y="10" width="120" height="80" as="geometry"/></mxCell>
       <mxCell id="e" style="endArrow=doubleBlock;" edge="1" parent="1" source="h" target="k"><mxGeometry relative="1" as="geometry"/></mxCell>`,
      (written: string) => {
        expect(styleOf(written, "h")).toContain("shape=hexagon;");
        expect(styleOf(written, "h")).toContain("perimeter=hexagonPerimeter2;");
        expect(styleOf(written, "e")).toContain("endArrow=doubleBlock;");
      },
    ],
    [
      "a node smaller than the editor's minimum, with a port on its side",
      `<mxCell id="dot" value="" style="ellipse;fillColor=#000000;" vertex="1" parent="1"><mxGeometry x="10" y="10" width="10" height="10" as="geometry"/></mxCell>
       <mxCell id="box" value="模块" style="rounded=0;" vertex="1" parent="1"><mxGeometry x="100" y="10" width="120" height="60" as="geometry"/></mxCell>
       <mxCell id="port" value="" style="ellipse;" vertex="1" connectable="1" parent="box"><mxGeometry x="1" y="0.5" width="10" height="10" relative="1" as="geometry"><mxPoint x="-5" y="-5" as="offset"/></mxGeometry></mxCell>`,
      (written: string, page: DiagramPage) => {
        expect(page.nodes.find((n) => n.id === "dot")).toMatchObject({ width: 10, height: 10 });
        expect(written).toContain('<mxGeometry x="1" y="0.5" width="10" height="10" relative="1" as="geometry"><mxPoint x="-5" y="-5" as="offset"/></mxGeometry>');
        expect(written.indexOf('id="port"')).toBeGreaterThan(written.indexOf('id="box"'));
      },
    ],
    [
      "an edge whose label is its own cell, and cell attributes the model does not name",
      `<mxCell id="a" value="甲" style="text;" vertex="1" connectable="0" parent="1"><mxGeometry x="10" y="10" width="60" height="30" as="geometry"/></mxCell>
       <UserObject label="乙" tooltip="说明" link="https://example.org" placeholders="1" id="b"><mxCell style="rounded=0;" vertex="1" parent="1"><mxGeometry x="200" y="10" width="60" height="30" as="geometry"/></mxCell></UserObject>
       <mxCell id="ab" style="endArrow=classic;" edge="1" parent="1" source="a" target="b"><mxGeometry relative="1" as="geometry"/></mxCell>
       <mxCell id="abl" value="调用" style="edgeLabel;html=1;" vertex="1" connectable="0" parent="ab"><mxGeometry x="-0.1" relative="1" as="geometry"><mxPoint as="offset"/></mxGeometry></mxCell>`,
      (written: string, page: DiagramPage) => {
        expect(written.split("调用")).toHaveLength(2);
        expect(page.edges[0].label).toBe("调用");
        expect(written).toMatch(/id="a"[^>]*connectable="0"/);
        expect(written).toMatch(/<UserObject label="乙" tooltip="说明" link="https:\/\/example.org" placeholders="1" id="b">/);
      },
    ],
  ])("keeps %s through an edit", async (_name, xml, check) => {
    const { written, page } = await edited(xml);
    check(written, page);
    expect(page.nodes[0].x).toBe((await parse(cells(xml))).pages[0].nodes[0].x + 10);
  });

  it("writes a changed edge label into the label cell it was read from", async () => {
    const doc = await parse(
      cells(`<mxCell id="ab" edge="1" parent="1"><mxGeometry relative="1" as="geometry"/></mxCell>
       <mxCell id="abl" value="旧" style="edgeLabel;" vertex="1" parent="ab"><mxGeometry relative="1" as="geometry"/></mxCell>`),
    );
    doc.pages[0].edges[0].label = "新";
    doc.pages[0].dirty = true;
    const written = serializeDrawio(doc);
    expect(written).not.toContain("旧");
    expect(written.split("新")).toHaveLength(2);
    expect((await parse(written)).pages[0].edges[0].label).toBe("新");
  });

  it("writes a cloud edited with no colours as the plain cloud style", async () => {
    const doc = await parse(
      `<mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/><mxCell id="c" value="云" style="ellipse;shape=cloud" vertex="1" parent="1"><mxGeometry x="1" y="2" width="3" height="4" as="geometry"/></mxCell></root></mxGraphModel>`,
    );
    // The editor's minimum size is for resizing: a file's small node keeps its size.
    expect(doc.pages[0].nodes[0]).toMatchObject({ shape: "cloud", width: 3, height: 4 });
    doc.pages[0].dirty = true;
    expect(serializeDrawio(doc)).toContain('style="ellipse;shape=cloud;whiteSpace=wrap;html=0;"');
  });

  it("escapes attribute values so they read back unchanged", async () => {
    const doc = await parse(MODEL);
    const node = doc.pages[0].nodes[0];
    node.label = `<"&'>`;
    node.rawObjectTag = "object";
    node.rawObjectAttrs = { note: "line\nbreak\ttab" };
    doc.pages[0].dirty = true;
    const again = (await parse(serializeDrawio(doc))).pages[0].nodes[0];
    expect(again.label).toBe(`<"&'>`);
    expect(again.rawObjectAttrs).toEqual({ note: "line\nbreak\ttab" });
  });
});

describe("ports and labels", () => {
  it.each([
    [0.9, 0.5, "E"],
    [0.7, 0.3, undefined],
    [0.5, 0, "N"],
    [0.1, 0.6, "W"],
    [0.5, 0.8, "S"],
  ])("anchor (%s, %s) maps to %s", (x, y, port) => {
    expect(portFor(x, y)).toBe(port);
  });

  it.each([
    [{ x: 0, y: 0 }, { x: 300, y: 50 }, {}, ["E", "W"]],
    [{ x: 300, y: 0 }, { x: 0, y: 50 }, {}, ["W", "E"]],
    [{ x: 0, y: 0 }, { x: 20, y: 300 }, {}, ["S", "N"]],
    [{ x: 0, y: 300 }, { x: 20, y: 0 }, {}, ["N", "S"]],
    [{ x: 0, y: 0 }, { x: 300, y: 50 }, { sourcePort: "S" as const }, ["S", "W"]],
  ])("automatic ports from %j to %j", (from, to, given, expected) => {
    const size = { width: 100, height: 40 };
    const ports = automaticPorts(given, { ...from, ...size }, { ...to, ...size });
    expect([ports.sourcePort, ports.targetPort]).toEqual(expected);
  });

  it.each([
    ["plain <not a tag", false, "plain <not a tag"],
    ["<div>一</div><div>二</div>", true, "一\n二"],
    ["a<br/>b<script>alert(1)</script><style>x{}</style>", true, "a\nb"],
    ["&lt;&#65;&#x42;&nbsp;&amp;", true, "<AB &"],
    ["<br><p>x</p><br>", true, "x"],
  ])("label %j", (value, html, text) => {
    expect(labelText(value, html)).toBe(text);
  });
});
