// The built-in browser panel against the stand-in, under the exact content
// policy: the live picture from the stream, a click in the letter-box band
// that sends nothing, two quick clicks sent with click counts 1 and 2, page
// coordinates in the page's CSS size, diagnostics, the picture paused while
// the page is hidden; screenshots.

import { bodyOf, checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, openWorkbench, policyContext, screenshot, shows, until } from "./lib/policy.mjs";

const check = checker("browser_panel");
const standin = await startStandin();
const browser = await launchBrowser();

const inputs = () => standin.requests().filter((r) => r.method === "POST" && r.path.endsWith("/browser/input")).map(bodyOf);

try {
  const context = await policyContext(browser, standin, { viewport: { width: 1360, height: 860 } });
  const page = await openWorkbench(context, standin);
  await page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: /^资源库/ }).first().click();
  await page.getByRole("button", { name: "打开内置浏览器" }).click();
  const panel = page.getByRole("complementary", { name: "浏览器" });
  const picture = panel.getByRole("img", { name: "实验看板" });
  check.ok(await shows(picture, 15000), "the live picture of the active tab arrives over the stream");
  check.ok(await shows(panel.getByText("画面已连接")), "the stream state says connected");
  check.ok(await shows(panel.getByText("研究员 正在操作")), "a tab operated by an agent says so");
  check.ok(await shows(panel.getByText("本地地址")), "the address bar marks a loopback address");
  await screenshot(page, "browser-panel");

  const stage = await panel.getByTestId("browser-stage").boundingBox();
  const image = await picture.boundingBox();
  const side = image.x - stage.x;
  const top = image.y - stage.y;
  check.ok(side > 20 || top > 20, "the picture is letter-boxed inside the stage", JSON.stringify({ stage, image }));

  // A click in the band beside the picture sends no press; the next click on
  // the picture is the first press the service sees.
  const band = side > top ? { x: stage.x + side / 2, y: stage.y + stage.height / 2 } : { x: stage.x + stage.width / 2, y: stage.y + top / 2 };
  await page.mouse.click(band.x, band.y);
  const centre = { x: image.x + image.width / 2, y: image.y + image.height / 2 };
  await page.mouse.click(centre.x, centre.y);
  await until(() => inputs().some((i) => i.kind === "up"));
  const presses = inputs().filter((i) => i.kind === "down" || i.kind === "up");
  check.ok(
    presses.length === 2 && presses[0].kind === "down" && presses[0].x === 640 && presses[0].y === 400,
    "the band sends nothing; the click on the picture arrives in the page's CSS pixels",
    JSON.stringify(presses),
  );

  // A press on the picture released in the band still releases the button on the page.
  const held = inputs().length;
  await page.mouse.move(centre.x, centre.y);
  await page.mouse.down();
  await page.mouse.move(band.x, band.y, { steps: 4 });
  await page.mouse.up();
  check.ok(await until(() => inputs().slice(held).some((i) => i.kind === "up")), "a release outside the picture sends the button's up", JSON.stringify(inputs().slice(held)));
  const edgeUp = inputs().slice(held).find((i) => i.kind === "up");
  check.ok(edgeUp && (edgeUp.x === 0 || edgeUp.y === 0 || edgeUp.x === 1280 || edgeUp.y === 800), "at the picture's nearest edge", JSON.stringify(edgeUp));

  // Two quick presses: click counts 1 then 2, as the browser reports none.
  await page.mouse.move(centre.x + 100, centre.y + 50);
  await until(() => inputs().some((i) => i.kind === "move"));
  const before = inputs().length;
  await page.mouse.click(centre.x + 100, centre.y + 50);
  await page.mouse.click(centre.x + 102, centre.y + 51);
  await until(() => inputs().slice(before).filter((i) => i.kind === "up").length >= 2);
  const downs = inputs().slice(before).filter((i) => i.kind === "down");
  check.ok(
    downs.length === 2 && downs[0].click_count === 1 && downs[1].click_count === 2 && downs[0].button === "left",
    "two quick clicks send click counts 1 then 2",
    JSON.stringify(downs),
  );
  const ups = inputs().slice(before).filter((i) => i.kind === "up");
  check.ok(ups.at(-1)?.click_count === 2, "the release carries the count of its press", JSON.stringify(ups));

  // Keys: a named key goes as a key, a letter as text.
  await page.keyboard.press("Enter");
  await page.keyboard.type("a");
  await until(() => inputs().some((i) => i.kind === "text"));
  check.ok(inputs().some((i) => i.kind === "key" && i.key === "Enter" && i.code === "Enter"), "Enter is sent as a key");
  check.ok(inputs().some((i) => i.kind === "text" && i.text === "a"), "a letter is sent as text");

  // Diagnostics.
  await panel.getByRole("button", { name: /^浏览器诊断/ }).click();
  check.ok(await shows(panel.getByText("TypeError: chart is undefined")), "console errors are listed");
  check.ok(await shows(panel.getByText("1 条错误").first()), "the header counts the errors");
  await panel.getByRole("tab", { name: "操作轨迹" }).click();
  check.ok(await shows(panel.getByText("研究员 已完成 点击「运行实验」")), "the agent trail is listed");
  await screenshot(page, "browser-panel-diagnostics");

  // While the page is hidden the picture pauses (the stream is closed); shown again it reconnects.
  const streams = () => standin.requests().filter((r) => r.method === "GET" && r.path.endsWith("/browser/stream")).length;
  const setHidden = (hidden) =>
    page.evaluate((flag) => {
      Object.defineProperty(document, "visibilityState", { value: flag ? "hidden" : "visible", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
  await setHidden(true);
  check.ok(await shows(panel.getByText("画面已暂停")), "a hidden page pauses the picture");
  await screenshot(page, "browser-panel-paused");
  const streamsBefore = streams();
  await setHidden(false);
  check.ok(await shows(panel.getByText("画面已连接")), "shown again, the picture reconnects");
  check.ok(await until(() => streams() > streamsBefore), "a new stream is opened after the pause", `${streamsBefore} → ${streams()}`);

  await noViolations(check, page);
  await context.close();
} finally {
  await closeAll(browser, standin);
}
check.finish();
