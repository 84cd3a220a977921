// The diagram list in the conversation's work area against the stand-in, under
// the exact content policy: the demo diagrams, a new diagram from a template
// (its typed path kept through a focus, a double-clicked create written once),
// a rename and a delete that send the ETag the list read, a stale ETag refused
// with the list's own text, a create whose answer was lost settled by its
// identical resend (the workbench then checks its connection again), the
// canvas editing and saving, a file the service cannot write opened read-only;
// screenshots in both schemes.

import { deflateRawSync } from "node:zlib";
import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { inBothSchemes, noViolations, openWorkbench, policyContext, requestLayout, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { pageWrites, pushes, scrollToToastCorner, toastsOverAtWidths, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("diagrams", {
  allow: [
    {
      rule: "storm",
      match: "/diagrams",
      reason: "the check creates (once lost, once double-clicked), loses a rename and a delete, fails a list and checks the connection again within seconds, and each write, push, settling and recheck re-reads the list",
    },
  ],
});
const standin = await startStandin();
const browser = await launchBrowser();

async function openDiagrams(page) {
  await page.getByRole("region", { name: "对话工作区" }).waitFor({ timeout: 15000 });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("tessoric:workspace-layout", { detail: "diagrams", cancelable: true })));
  const area = page.getByRole("complementary", { name: "右侧工作区" });
  const list = area.getByRole("list", { name: "项目图表" });
  await list.waitFor({ timeout: 15000 });
  return { area, list };
}

/** The list as the service has it now, for the ETags the page must have read. */
async function serviceList(projectId) {
  const reply = await fetch(`${standin.origin}/api/v1/projects/${projectId}/diagrams`, { headers: { authorization: `Bearer ${standin.token}` } });
  return (await reply.json()).items;
}

/** A dropped answer marks the workbench disconnected: its banner checks again and the workbench is connected. */
async function reconnect(page, after) {
  const banner = page.getByText("本地服务连接中断；恢复连接后再提交决定。");
  if (await shows(banner, 3000)) await page.getByRole("button", { name: "重新检查", exact: true }).first().click();
  check.ok(await until(async () => !(await banner.isVisible())), `after ${after}, the workbench is connected again`);
}

const sent = (method, suffix) => standin.requests().filter((r) => r.method === method && r.path.endsWith(suffix));

try {
  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  const { area, list } = await openDiagrams(page);
  const listPath = sent("GET", "/diagrams").at(-1)?.path ?? "";
  const projectId = listPath.split("/")[4];
  check.ok(
    (await shows(list.getByText("system-architecture.drawio", { exact: true }))) &&
      (await shows(list.getByText("训练流程.drawio", { exact: true }))) &&
      (await shows(list.getByText("ideas.drawio.xml", { exact: true }))),
    "the demo diagrams are listed, the compressed one among them",
  );
  check.ok(await shows(list.getByText("3 节点").first()), "with their node counts");

  // A new diagram from a template, at the template's path, then opened.
  await area.getByRole("button", { name: "新建图表" }).click();
  const dialog = page.getByRole("dialog", { name: "新建图表" });
  await dialog.getByLabel("模板").selectOption("experiment");
  check.ok((await dialog.getByLabel("文件路径").inputValue()) === "diagrams/experiment-pipeline.drawio", "the path follows the template");
  await screenshot(page, "diagrams-create");
  await typedTextSurvives(check, dialog.getByLabel("文件路径"), "diagrams/experiment-pipeline.drawio", () => pushes.focus(page), "a focus");
  const made = area.getByRole("region", { name: "图表 diagrams/experiment-pipeline.drawio" });
  await writesOnce(check, "creating a diagram", dialog.getByRole("button", { name: "创建" }), {
    writes: pageWrites((r) => r.method === "PUT" && r.path.endsWith("/diagrams/content")),
    settled: () => shows(made.getByRole("button", { name: /^节点 / }).first(), 15000),
    gestures: ["double-click"],
  });
  check.ok(await shows(made.getByRole("button", { name: /^节点 / }).first(), 15000), "the new diagram opens on its canvas");
  await made.getByRole("button", { name: "返回图表列表" }).click();
  const created = list.getByRole("button", { name: /^experiment-pipeline\.drawio/ });
  check.ok(await shows(created), "back in the list, the new diagram is listed");
  check.ok((await created.getAttribute("aria-current")) === "true", "as the current one");
  const put = sent("PUT", "/diagrams/content").at(-1);
  const putBody = JSON.parse(put?.body ?? "{}");
  check.ok(putBody.must_not_exist === true && putBody.expected_etag === null && putBody.xml.includes('name="实验流程"'), "it is written with the template's document, never over an existing file");

  // A rename sends the ETag the list read.
  const before = (await serviceList(projectId)).find((item) => item.path === "diagrams/system-architecture.drawio");
  await list.getByRole("button", { name: "重命名 system-architecture.drawio" }).click();
  const input = list.getByRole("textbox", { name: "system-architecture.drawio 的新名称" });
  await input.fill("总体架构");
  await input.press("Enter");
  check.ok(await shows(page.getByText("已重命名为 总体架构.drawio")), "the rename is confirmed");
  const rename = JSON.parse(sent("POST", "/diagrams/rename").at(-1)?.body ?? "{}");
  check.ok(
    rename.path === "diagrams/system-architecture.drawio" && rename.new_path === "diagrams/总体架构.drawio" && rename.expected_etag === before?.etag,
    "the rename sends the ETag it read",
    JSON.stringify(rename),
  );
  check.ok(await shows(list.getByText("总体架构.drawio", { exact: true })), "the list shows the new name");

  // Toasts leave the rows in reach, in a wide window and in narrow ones: in a low window a row is
  // scrolled to where the toast shows, then renamed.
  let named = "总体架构";
  const clear = await toastsOverAtWidths(page, [1280, 900, 700], 'ul[aria-label="项目图表"] button[aria-label], nav[aria-label="主导航"] button', async () => {
    const renameButton = list.getByRole("button", { name: `重命名 ${named}.drawio` });
    await scrollToToastCorner(renameButton);
    await renameButton.click();
    const field = list.getByRole("textbox", { name: `${named}.drawio 的新名称` });
    named = `${named}${named.length % 10}`;
    await field.fill(named);
    await field.press("Enter");
    await shows(page.getByText(`已重命名为 ${named}.drawio`));
  }, (width) => screenshot(page, `diagrams-toast-${width}`), 500);
  check.ok(clear.every((w) => w.toasts > 0 && w.covered === 0), "no toast lies over a row's buttons, nor the sidebar's entries", JSON.stringify(clear));

  // The file changes elsewhere before the rename arrives: the stale ETag is refused.
  await setFaults(standin, { diagrams_edit_elsewhere: true });
  await list.getByRole("button", { name: "重命名 ideas.drawio.xml" }).click();
  const stale = list.getByRole("textbox", { name: "ideas.drawio.xml 的新名称" });
  await stale.fill("想法");
  await stale.press("Enter");
  check.ok(await shows(list.getByText(/^重命名失败，请重试。/)), "a stale ETag shows the rename failure");
  await setFaults(standin, { diagrams_edit_elsewhere: false });
  await screenshot(page, "diagrams-stale");
  await stale.press("Escape");
  check.ok(await shows(list.getByText("ideas.drawio.xml", { exact: true })), "the file keeps its name");

  // After the list was read again, a delete carries the file's current ETag.
  const lists = sent("GET", "/diagrams").length;
  await area.getByRole("button", { name: "刷新图表列表" }).click();
  await until(() => sent("GET", "/diagrams").length > lists, 5000);
  const current = (await serviceList(projectId)).find((item) => item.path === "notes/ideas.drawio.xml");
  await list.getByRole("button", { name: "删除 ideas.drawio.xml" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "删除" }).click();
  check.ok(await shows(page.getByText("已删除图表 ideas.drawio.xml")), "the delete is confirmed");
  const deleted = sent("DELETE", "/diagrams/content").at(-1);
  check.ok(deleted?.headers?.["if-match"] === current?.etag, "the delete sends the ETag read after the change", String(deleted?.headers?.["if-match"]));

  // A create whose answer is lost: sent again, it finds the very file it wrote and counts as created.
  await setFaults(standin, { diagrams_drop_write: true });
  await area.getByRole("button", { name: "新建图表" }).click();
  const again = page.getByRole("dialog", { name: "新建图表" });
  await again.getByLabel("模板").selectOption("blank");
  await again.getByLabel("文件路径").fill("diagrams/草图");
  await again.getByRole("button", { name: "创建" }).click();
  check.ok(await shows(again.getByText("创建图表失败，请重试。")), "a create without an answer says it failed and keeps the dialog");
  await setFaults(standin, { diagrams_drop_write: false });
  await again.getByRole("button", { name: "创建" }).click();
  const sketch = area.getByRole("region", { name: "图表 diagrams/草图.drawio" });
  check.ok(await shows(sketch.getByRole("toolbar", { name: "图表工具" }), 15000), "the retry finds the file it sent and opens it");
  await sketch.getByRole("button", { name: "返回图表列表" }).click();
  await reconnect(page, "the lost answer");
  const creates = sent("PUT", "/diagrams/content").filter((r) => JSON.parse(r.body).path === "diagrams/草图.drawio");
  check.ok(creates.length >= 2 && creates.every((r) => r.body === creates[0].body), "the retry sends the identical file", `${creates.length} writes`);
  check.ok(!(await again.isVisible()), "the dialog closes");

  // A rename and a delete carried out whose answers are lost: sent again as they were, they are
  // refused as not found, and the list read again shows them done. A list read meanwhile (as
  // the reconnect gives) settles them as well, and may take the row away before the retry.
  const mayRetry = (step) => step().catch(() => {});
  await setFaults(standin, { diagrams_drop_rename_delete: true });
  await list.getByRole("button", { name: "重命名 草图.drawio" }).click();
  const sketchName = list.getByRole("textbox", { name: "草图.drawio 的新名称" });
  await sketchName.fill("速写");
  await sketchName.press("Enter");
  check.ok(await shows(list.getByText(/^重命名失败，请重试。/)), "a rename without an answer says it failed and keeps the row");
  await setFaults(standin, { diagrams_drop_rename_delete: false });
  await mayRetry(() => sketchName.press("Enter", { timeout: 2000 }));
  check.ok(await shows(page.getByText("已重命名为 速写.drawio")), "the rename is settled as done");
  check.ok(await shows(list.getByText("速写.drawio", { exact: true })), "the list shows the new name");
  await reconnect(page, "the lost rename");
  const renames = sent("POST", "/diagrams/rename").filter((r) => JSON.parse(r.body).path === "diagrams/草图.drawio");
  check.ok(renames.length >= 1 && renames.every((r) => r.body === renames[0].body), "a rename sent again is the identical request", `${renames.length} renames`);
  await setFaults(standin, { diagrams_drop_rename_delete: true });
  await list.getByRole("button", { name: "删除 速写.drawio" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "删除" }).click();
  check.ok(await shows(area.getByText("删除失败，请重试。")), "a delete without an answer says it failed");
  await setFaults(standin, { diagrams_drop_rename_delete: false });
  await mayRetry(async () => {
    await list.getByRole("button", { name: "删除 速写.drawio" }).click({ timeout: 2000 });
    await page.getByRole("alertdialog").getByRole("button", { name: "删除" }).click({ timeout: 2000 });
  });
  check.ok(await shows(page.getByText("已删除图表 速写.drawio")), "the delete is settled as done");
  check.ok(await until(async () => !(await area.getByText("删除失败，请重试。").isVisible())), "and its failure is gone");
  await reconnect(page, "the lost delete");

  // A delete asked for while a rename of the same file is of unknown outcome: the list read
  // first shows the rename done, so nothing is deleted, and the file is not told as deleted.
  await fetch(`${standin.origin}/api/v1/projects/${projectId}/diagrams/content`, {
    method: "PUT",
    headers: { authorization: `Bearer ${standin.token}`, "content-type": "application/json" },
    body: JSON.stringify({ path: "diagrams/手稿.drawio", xml: "", expected_etag: null, create_if_missing: true }),
  });
  await area.getByRole("button", { name: "刷新图表列表" }).click();
  await setFaults(standin, { diagrams_drop_rename_delete: true });
  await list.getByRole("button", { name: "重命名 手稿.drawio" }).click();
  const draftName = list.getByRole("textbox", { name: "手稿.drawio 的新名称" });
  await draftName.fill("终稿");
  await draftName.press("Enter");
  check.ok(await shows(list.getByText(/^重命名失败，请重试。/)), "a rename without an answer says it failed");
  await setFaults(standin, { diagrams_drop_rename_delete: false });
  await mayRetry(async () => {
    await list.getByRole("button", { name: "取消重命名" }).click({ timeout: 2000 });
    await list.getByRole("button", { name: "删除 手稿.drawio" }).click({ timeout: 2000 });
    await page.getByRole("alertdialog").getByRole("button", { name: "删除" }).click({ timeout: 2000 });
  });
  check.ok(await shows(page.getByText("已重命名为 终稿.drawio")), "the rename is settled as done");
  check.ok(await shows(list.getByText("终稿.drawio", { exact: true })), "the renamed file stays listed");
  check.ok(!(await page.getByText("已删除图表 手稿.drawio").isVisible()), "and is not told as deleted");
  check.ok(sent("DELETE", "/diagrams/content").every((r) => !/手稿|%E6%89%8B%E7%A8%BF/i.test(JSON.stringify(r.query ?? ""))), "no delete of the old path is sent");
  check.ok((await serviceList(projectId)).some((item) => item.path === "diagrams/终稿.drawio"), "the service still has the file");
  await reconnect(page, "the lost rename before a delete");

  // The canvas: a two-page diagram opens on its first page; a node is moved and an
  // edge added, then saved with the ETag read. The second page goes back byte for byte.
  const untouched = `<diagram id="p2" name="附录">\n    <mxGraphModel dx="800"><root><mxCell id="0"/><mxCell id="1" parent="0"/><mxCell id="z" value="不动 &amp;amp; 原样" style="shape=hexagon;fixedSize=1;" vertex="1" parent="1"><mxGeometry x="5" y="5" width="10" height="10" as="geometry"/></mxCell></root></mxGraphModel>\n  </diagram>`;
  const twoPages = `<mxfile host="drawio" agent="x">\n  <diagram id="p1" name="主图"><mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/><mxCell id="a" value="甲" style="rounded=1;" vertex="1" parent="1"><mxGeometry x="40" y="40" width="120" height="60" as="geometry"/></mxCell><mxCell id="b" value="乙" style="ellipse;" vertex="1" parent="1"><mxGeometry x="320" y="40" width="120" height="60" as="geometry"/></mxCell></root></mxGraphModel></diagram>\n  ${untouched}\n</mxfile>\n`;
  const putFile = (path, xml) =>
    fetch(`${standin.origin}/api/v1/projects/${projectId}/diagrams/content`, {
      method: "PUT",
      headers: { authorization: `Bearer ${standin.token}`, "content-type": "application/json" },
      body: JSON.stringify({ path, xml, expected_etag: null, create_if_missing: true }),
    });
  const fileNow = async (path) =>
    (await (await fetch(`${standin.origin}/api/v1/projects/${projectId}/diagrams/content?path=${encodeURIComponent(path)}`, { headers: { authorization: `Bearer ${standin.token}` } })).json());
  await putFile("diagrams/两页.drawio", twoPages);
  await area.getByRole("button", { name: "刷新图表列表" }).click();
  await list.getByRole("button", { name: /^两页\.drawio/ }).click();
  const editor = area.getByRole("region", { name: "图表 diagrams/两页.drawio" });
  const first = editor.getByRole("button", { name: "节点 甲" });
  check.ok(await shows(first, 15000), "a diagram opens on its canvas");
  check.ok(await shows(editor.getByRole("tab", { name: "主图", selected: true })), "with its pages as tabs");
  const box = await first.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 30, box.y + box.height / 2 + 60, { steps: 5 });
  await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 + 120, { steps: 5 });
  await page.mouse.up();
  await editor.getByRole("button", { name: "连线" }).click();
  await editor.getByRole("button", { name: "节点 甲" }).click();
  await editor.getByRole("button", { name: "节点 乙" }).click();
  check.ok(await shows(editor.locator("[data-edge]")), "two nodes are connected");
  await page.keyboard.press("Control+z");
  check.ok(await until(async () => (await editor.locator("[data-edge]").count()) === 0), "Ctrl+Z undoes the edge");
  await page.keyboard.press("Control+y");
  check.ok(await shows(editor.locator("[data-edge]")), "Ctrl+Y brings it back");
  check.ok(await shows(editor.getByText("未保存")), "the edits are unsaved");
  await screenshot(page, "diagrams-editor");
  const listed = (await serviceList(projectId)).find((e) => e.path === "diagrams/两页.drawio");
  await editor.getByRole("button", { name: "保存" }).click();
  check.ok(await shows(editor.getByText("已保存")), "the diagram is saved");
  const write = sent("PUT", "/diagrams/content").map((r) => JSON.parse(r.body)).filter((b) => b.path === "diagrams/两页.drawio").at(-1);
  check.ok(write?.expected_etag === listed?.etag, "the save carries the ETag it read", JSON.stringify(write?.expected_etag));
  const saved = (await fileNow("diagrams/两页.drawio")).xml;
  check.ok(saved.includes(untouched), "the untouched page is written back byte for byte");
  const model = await page.evaluate((xml) => {
    const doc = new DOMParser().parseFromString(xml, "application/xml");
    const cells = [...doc.querySelectorAll("diagram")[0].querySelectorAll("mxCell")];
    const a = cells.find((c) => c.getAttribute("id") === "a")?.querySelector("mxGeometry");
    const edges = cells.filter((c) => c.getAttribute("edge") === "1").map((c) => [c.getAttribute("source"), c.getAttribute("target")]);
    return { x: Number(a?.getAttribute("x")), y: Number(a?.getAttribute("y")), edges, pages: doc.querySelectorAll("diagram").length };
  }, saved);
  check.ok(model.x > 40 && model.y > 40 && JSON.stringify(model.edges) === '[["a","b"]]' && model.pages === 2, "the saved file holds the moved node and the new edge", JSON.stringify(model));

  // Changed elsewhere meanwhile: the save is refused, and the user keeps the edit or reads again.
  await putFile("diagrams/两页.drawio", saved.replace("乙", "乙（外部修改）"));
  await editor.getByRole("button", { name: "添加节点" }).click();
  await editor.getByRole("button", { name: "保存" }).click();
  check.ok(await shows(editor.getByText("图表已在别处修改，保存没有写入。")), "a stale ETag refuses the save");
  await editor.getByRole("button", { name: "保留我的修改" }).click();
  check.ok(await shows(editor.getByText("未保存")), "kept, the edit stays unsaved");
  await editor.getByRole("button", { name: "保存" }).click();
  check.ok(await shows(editor.getByText("已保存")), "kept, the next save goes over the version that refused it");
  check.ok(!(await fileNow("diagrams/两页.drawio")).xml.includes("乙（外部修改）"), "the kept edit replaced the other version");
  await putFile("diagrams/两页.drawio", saved.replace("乙", "乙（外部修改）"));
  await editor.getByRole("button", { name: "添加节点" }).click();
  await editor.getByRole("button", { name: "保存" }).click();
  await editor.getByRole("button", { name: "重新读取（放弃我的修改）" }).click();
  check.ok(await shows(editor.getByRole("button", { name: "节点 乙（外部修改）" })), "read again, the other version shows");
  // A label is edited in place; leaving with the edit unsaved asks first.
  await editor.getByRole("button", { name: "节点 乙（外部修改）" }).dblclick();
  const field = editor.getByRole("textbox", { name: "节点文字" });
  await field.fill("丙");
  await field.press("Enter");
  check.ok(await shows(editor.getByRole("button", { name: "节点 丙" })), "a label is edited in place");
  // Collapsing the right area and opening it again keeps the canvas and its unsaved edit.
  await area.getByRole("button", { name: "收起右侧栏" }).click();
  check.ok(await until(async () => !(await area.isVisible())), "the right area is collapsed");
  await requestLayout(page, "diagrams");
  check.ok(
    (await shows(editor.getByRole("button", { name: "节点 丙" }))) && (await shows(editor.getByText("未保存"))),
    "after the right area is collapsed and opened again, the canvas still holds the unsaved edit",
  );
  await editor.getByRole("button", { name: "返回图表列表" }).click();
  const leave = page.getByRole("alertdialog", { name: "放弃未保存的修改？" }).or(page.getByRole("dialog", { name: "放弃未保存的修改？" }));
  check.ok(await shows(leave), "leaving with unsaved edits asks first");
  await leave.getByRole("button", { name: "放弃修改" }).click();

  // A small file whose page inflates past the cap is refused without inflating it whole.
  const bomb = deflateRawSync(Buffer.alloc(64 * 1024 * 1024, 0x41)).toString("base64");
  await putFile("diagrams/炸弹.drawio", `<mxfile><diagram name="炸弹">${bomb}</diagram></mxfile>`);
  await area.getByRole("button", { name: "刷新图表列表" }).click();
  await list.getByRole("button", { name: /^炸弹\.drawio/ }).click();
  check.ok(await shows(area.getByText("页面「炸弹」解压后超过 16 MiB，无法打开。"), 20000), "an inflation bomb is refused with its message");
  await area.getByRole("button", { name: "返回图表列表" }).click();

  // A file the service cannot write opens read-only: nothing edits it, nothing is sent.
  await setFaults(standin, { diagrams_read_only: true });
  const writesBefore = sent("PUT", "/diagrams/content").length;
  await list.getByRole("button", { name: /^两页\.drawio/ }).click();
  const viewer = area.getByRole("region", { name: "图表 diagrams/两页.drawio" });
  const fixed = viewer.getByRole("button", { name: "节点 甲" });
  check.ok(await shows(fixed, 15000) && (await shows(viewer.getByText("只读", { exact: true }))), "a read-only diagram opens marked 只读");
  check.ok(
    (await Promise.all(["保存", "添加节点", "连线", "撤销"].map((name) => viewer.getByRole("button", { name, exact: true }).count()))).every((n) => n === 0),
    "without save or editing tools",
  );
  const at = await fixed.boundingBox();
  await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
  await page.mouse.down();
  await page.mouse.move(at.x + at.width / 2 + 80, at.y + at.height / 2 + 80, { steps: 5 });
  await page.mouse.up();
  await fixed.dblclick();
  await page.keyboard.press("Delete");
  const after = await fixed.boundingBox();
  check.ok(
    after && after.x + after.width / 2 === at.x + at.width / 2 && after.y + after.height / 2 === at.y + at.height / 2 && (await viewer.getByRole("textbox", { name: "节点文字" }).count()) === 0 && (await viewer.getByText("未保存").count()) === 0,
    "dragging, double-clicking and Delete change nothing",
    JSON.stringify([at, after, await viewer.getByRole("textbox", { name: "节点文字" }).count(), await viewer.getByText("未保存").count()]),
  );
  await screenshot(page, "diagrams-read-only");
  await viewer.getByRole("button", { name: "返回图表列表" }).click();
  check.ok(await shows(list), "it is left without asking");
  check.ok(sent("PUT", "/diagrams/content").length === writesBefore, "and nothing was written");
  await setFaults(standin, { diagrams_read_only: false });

  // A failed list says so in the panel; the workbench checks its connection again.
  await setFaults(standin, { diagrams_fail_list: true });
  await area.getByRole("button", { name: "刷新图表列表" }).click();
  check.ok(await shows(area.getByText("读取项目图表列表失败。")), "a failed list is named");
  await setFaults(standin, { diagrams_fail_list: false });
  await reconnect(page, "the failed list");

  await noViolations(check, page);
  await context.close();

  await inBothSchemes(browser, standin, check, "diagrams", async (page) => {
    await openDiagrams(page);
  });
} finally {
  await closeAll(browser, standin);
}
check.finish();
