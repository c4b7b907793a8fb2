// The embedded page in a real browser, served by the real core through harborlite-testhost: the same
// bytes, content types and content security policy as the window, and the page's calls answered by
// the same command. The page's origin is a loopback address that is never contacted: every request to
// it is answered from the test host, and every request elsewhere is recorded and aborted.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bounded, frameReady, launchBrowser, openPage as openHarnessPage } from "./harness.mjs";
import { TestHost } from "./testhost.mjs";

const POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";
const testhostPath = process.env.HARBORLITE_TESTHOST;
assert.ok(testhostPath, "HARBORLITE_TESTHOST must name build/harborlite-testhost");

let host;
let browser;

before(async () => {
  host = new TestHost(testhostPath);
  browser = await launchBrowser();
}, bounded);

after(async () => {
  const code = await host?.close();
  await browser?.close();
  assert.equal(code, 0);
}, bounded);

// A page whose origin and bridge both lead to the test host. `rewriteCommand` lets a test make the real
// core answer a different command than the page sent.
function openPage({ rewriteCommand } = {}) {
  return openHarnessPage(browser, host, {
    rewrite: rewriteCommand ? (request) => ({ ...request, command: rewriteCommand(request.command) }) : undefined,
  });
}

describe("assets", () => {
  test("each file of the page is served whole with its content type and the policy", bounded, async () => {
    const index = await host.asset("/index.html");
    assert.equal(index.status, 200);
    assert.equal(index.contentType, "text/html");
    const html = index.body.toString("utf8");
    const script = html.match(/<script type="module" crossorigin src="(\/assets\/index-[\w-]{8}\.js)">/)?.[1];
    assert.ok(script, `index.html names one script:\n${html}`);
    // The stylesheet comes with the page, so the first paint waits for no other file.
    assert.doesNotMatch(html, /<link rel="stylesheet"/);
    assert.match(html, /<style>[^<]*\.sidebar\{/);

    const builtPage = process.env.HARBORLITE_UI_DIST;
    const cases = [
      ["/", "text/html", "index.html"],
      [script, "text/javascript", script.slice(1)],
      ["/favicon.png", "image/png", "favicon.png"],
    ];
    for (const [path, type, file] of cases) {
      const asset = await host.asset(path);
      assert.equal(asset.status, 200, path);
      assert.equal(asset.contentType, type, path);
      assert.equal(asset.headers["Content-Security-Policy"], POLICY, path);
      if (builtPage) assert.deepEqual(asset.body, readFileSync(join(builtPage, file)), `${path} byte for byte`);
    }
    const icon = await host.asset("/favicon.png");
    assert.deepEqual(icon.body.subarray(16, 24), Buffer.from([0, 0, 0, 32, 0, 0, 0, 32]), "a 32 x 32 PNG");
  });

  test("paths the page does not have get 404", bounded, async () => {
    for (const path of ["/missing.js", "/index.html/", "/assets/", "/../index.html", "index.html", "/INDEX.HTML"]) {
      const asset = await host.asset(path);
      assert.equal(asset.status, 404, path);
    }
  });
});

// Text from the core may hold anything a file or a server gave it; the page only ever makes text nodes
// of it. The views are many, so this guards their sources as a whole.
test("the page's sources never write markup", bounded, () => {
  const sources = join(import.meta.dirname, "..", "..", "ui", "src");
  const markupWriters = /dangerouslySetInnerHTML|\.(innerHTML|outerHTML)\s*=|insertAdjacentHTML|document\.write|createContextualFragment/;
  for (const entry of readdirSync(sources, { recursive: true })) {
    if (!/\.(ts|tsx|js|jsx)$/.test(entry)) continue;
    const text = readFileSync(join(sources, entry), "utf8");
    assert.doesNotMatch(text, markupWriters, `ui/src/${entry}`);
  }
});

describe("the page in a browser", () => {
  test("loads under the content security policy", bounded, async () => {
    const { context, page, response, foreign, violations } = await openPage();
    assert.equal(response.headers()["content-security-policy"], POLICY);
    await assert.doesNotReject(frameReady(page));
    assert.equal(await page.title(), "Harborlite");

    const outcome = await page.evaluate(async () => {
      const probe = document.createElement("div");
      probe.innerHTML = '<span style="color: rgb(1, 2, 3)">inline style</span>';
      document.body.append(probe);
      const inlineColour = getComputedStyle(probe.firstChild).color;

      const load = (element) =>
        new Promise((resolve) => {
          element.onload = () => resolve("loaded");
          element.onerror = () => resolve("refused");
          document.body.append(element);
        });
      const image = document.createElement("img");
      image.src =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
      const dataImage = await load(image);
      const foreignScript = document.createElement("script");
      foreignScript.src = "http://127.0.0.2:9/evil.js";
      const foreignScriptResult = await load(foreignScript);

      const inline = document.createElement("script");
      inline.textContent = "window.__inlineRan = true";
      document.body.append(inline);
      return { inlineColour, dataImage, imageWidth: image.naturalWidth, foreignScriptResult, inlineRan: !!window.__inlineRan };
    });
    assert.deepEqual(outcome, {
      inlineColour: "rgb(1, 2, 3)",
      dataImage: "loaded",
      imageWidth: 1,
      foreignScriptResult: "refused",
      inlineRan: false,
    });
    await page.waitForFunction(() => true);
    assert.ok(
      violations.some((v) => v.directive === "script-src-elem" && v.blocked.startsWith("http://127.0.0.2")),
      JSON.stringify(violations),
    );
    assert.deepEqual(foreign, [], "the browser fetched nothing from another origin");
    await context.close();
  });

  test("a call round-trips through the core and its outcome is shown", bounded, async () => {
    const { context, page, calls } = await openPage();
    await frameReady(page);
    const read = calls.find((call) => call.command === "get_codex_state");
    assert.equal(read.text, '{"command":"get_codex_state","arguments":{}}');

    // The Codex home the core resolved fills the empty field.
    const direct = await host.invoke(read.text);
    assert.ok(direct.ok, direct.error);
    assert.equal(await page.getByLabel("CODEX_HOME").inputValue(), JSON.parse(direct.result).codexDir);

    // The bridge itself resolves with the result's JSON text and rejects with the core's text.
    const answers = await page.evaluate(async () => {
      const post = (text) =>
        window.webkit.messageHandlers.invoke_harborlite.postMessage(text).then(
          (value) => ({ value }),
          (error) => ({ error: error.message }),
        );
      return Promise.all([post("not json"), post('{"arguments": {}}'), post('{"command": "no_such_op"}')]);
    });
    assert.match(answers[0].error, /^invalid request: /);
    assert.match(answers[1].error, /^invalid request: /);
    assert.deepEqual(answers[2], { error: "unsupported command: no_such_op" });
    await context.close();
  });

  test("an error text reaches the page unchanged and is shown as text, not markup", bounded, async () => {
    const command = '<img src=x onerror="window.__markupRan = true"><b>stop_codex</b>';
    const { context, page } = await openPage({ rewriteCommand: (name) => (name === "stop_codex" ? command : name) });
    await frameReady(page);
    await page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: "供应商" }).click();
    await page.getByRole("button", { name: "关闭" }).click();
    const toast = page.getByRole("status");
    await toast.waitFor();
    assert.equal(await toast.textContent(), `unsupported command: ${command}`);
    assert.equal(await toast.locator("img, b").count(), 0);
    assert.equal(await page.evaluate(() => window.__markupRan ?? false), false);
    await context.close();
  });
});
