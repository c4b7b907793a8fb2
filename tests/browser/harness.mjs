// The browser and the page for the browser tests: Debian's Chromium, a page whose origin and bridge
// both lead to a test host, and a log of every call the page sent.
import { afterEach } from "node:test";
import { chromium } from "playwright-core";

export const ORIGIN = "http://127.0.0.1:9";

// Every bound and wait below is a quiet machine's figure times HARBORLITE_TEST_PATIENCE, the one
// setting a slower machine raises (ctest passes the value the tree was configured with, and multiplies
// its own bounds on the files by it).
export const patience = Number(process.env.HARBORLITE_TEST_PATIENCE ?? "1");
if (!Number.isInteger(patience) || patience < 1) {
  throw new Error(`HARBORLITE_TEST_PATIENCE must be a whole number, not "${process.env.HARBORLITE_TEST_PATIENCE}"`);
}
export const patienceHint =
  `a slower machine passes with a larger HARBORLITE_TEST_PATIENCE (now ${patience}, read when the tree is configured)`;

// Every case and hook has a bound of its own, so a hung one fails alone and names itself. A case takes
// a few seconds on a quiet machine; the bound leaves room for one many times slower. Each file's bound
// (node's --test-timeout and ctest's, in src/window/CMakeLists.txt) sits above the sum of its cases.
export const bounded = { timeout: 90_000 * patience };
// A case that moves tens of megabytes through the page's bridge.
export const boundedLong = { timeout: 240_000 * patience };
// One wait inside a case: for the browser's start, an element, an event, a call in the log.
export const WAIT_MS = 30_000 * patience;

// A case that failed may have run out of time (node's bound, or a wait's: Playwright names only the
// milliseconds), so its failure says what lets it wait longer. Registered once, as the file loads.
afterEach((context) => {
  if (context.passed === false) console.error(`"${context.name}" failed; if it ran out of time, ${patienceHint}`);
});

// The bridge call a page makes to learn that every call it sent before is in the log.
const BARRIER = "__barrier";

export function launchBrowser() {
  // launch() starts the browser on a fresh temporary profile of its own and removes it afterwards.
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    timeout: WAIT_MS,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// `rewrite(request)` may change a request object before the real core answers it (the log keeps what
// the page sent). `standIn(request)` may answer a request in place of the core ({ok, result} or
// {ok: false, error}, or a promise of one), for the operations that would reach beyond this machine. `beforeLoad(page)`
// runs before the page is opened (a fake clock, for instance). Each logged call gets its answer.
export async function openPage(browser, host, { rewrite, standIn, viewport, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 860 }, acceptDownloads: true });
  context.setDefaultTimeout(WAIT_MS);
  const foreign = [];
  await context.route(
    (url) => url.origin !== ORIGIN,
    (route) => {
      foreign.push(route.request().url());
      return route.abort();
    },
  );
  await context.route(`${ORIGIN}/**`, async (route) => {
    const asset = await host.asset(new URL(route.request().url()).pathname);
    await route.fulfill({
      status: asset.status,
      headers: { ...asset.headers, "Content-Type": asset.contentType },
      body: asset.body,
    });
  });
  const calls = [];
  await context.exposeBinding("__harborliteTestBridge", async (_source, text) => {
    const entry = { text, ...safeParse(text) };
    if (entry.command === BARRIER) return { ok: true, result: "null" };
    calls.push(entry);
    const faked = await standIn?.(JSON.parse(text));
    if (faked) {
      entry.answer = { ...faked, result: faked.ok ? JSON.stringify(faked.result) : undefined };
      return entry.answer;
    }
    if (rewrite) {
      const request = JSON.parse(text);
      text = JSON.stringify(rewrite(request) ?? request);
    }
    entry.answer = await host.invoke(text);
    return entry.answer;
  });
  // What the window's message handler with reply gives the page: a promise of the result's JSON text,
  // or a rejection with an Error whose message is the core's text.
  await context.addInitScript(() => {
    window.webkit = {
      messageHandlers: {
        invoke_harborlite: {
          postMessage: async (text) => {
            const answer = await window.__harborliteTestBridge(text);
            if (answer.ok) return answer.result;
            throw new Error(answer.error);
          },
        },
      },
    };
  });
  const page = await context.newPage();
  const violations = [];
  await page.exposeFunction("__reportViolation", (v) => violations.push(v));
  await page.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__reportViolation({ directive: e.effectiveDirective, blocked: e.blockedURI }),
    ),
  );
  if (beforeLoad) await beforeLoad(page);
  const response = await page.goto(`${ORIGIN}/`);
  return { context, page, response, calls, foreign, violations };
}

function safeParse(text) {
  try {
    const { command, arguments: args } = JSON.parse(text);
    return { command, args };
  } catch {
    return {};
  }
}

// Resolves once the page has left its start screen.
export async function frameReady(page) {
  await page.getByRole("navigation", { name: "主导航" }).waitFor();
}

// Resolves once the page has run what its last event started (a click, a dialog's answer) and every
// call that sent is in the log: the page's bridge calls reach the log in the order it makes them, so
// a check that an action sent nothing needs no pause.
// The page ready, with every confirmation recorded in `dialogs` and answered by `answer` (true: yes);
// `sent(command, mark)` lists the calls of one command made since `mark`.
export async function openAnswering(browser, host, options = {}) {
  const opened = await openPage(browser, host, options);
  await frameReady(opened.page);
  opened.dialogs = [];
  opened.answer = true;
  opened.page.on("dialog", (dialog) => {
    opened.dialogs.push(dialog.message());
    return opened.answer ? dialog.accept() : dialog.dismiss();
  });
  opened.sent = (command, mark = 0) => opened.calls.slice(mark).filter((c) => c.command === command);
  return opened;
}

export async function pageSettled(page) {
  await page.evaluate(async (command) => {
    // A message through a channel runs after those posted before it, as React's scheduler posts its
    // work; a fake clock leaves it alone.
    await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(null);
    });
    await window.__harborliteTestBridge(JSON.stringify({ command }));
  }, BARRIER);
}

// waitUntil and callAfter take a quiet machine's figure, stretched by the patience. The condition may
// be async: its promise is awaited, never taken as true.
export async function waitUntil(condition, what, timeout = 30000) {
  const end = Date.now() + timeout * patience;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out after ${timeout * patience} ms waiting for ${what}; ${patienceHint}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export async function callAfter(calls, mark, command, timeout = 30000) {
  await waitUntil(() => calls.slice(mark).some((c) => c.command === command), command, timeout);
  return calls.slice(mark).find((c) => c.command === command);
}

export const toastLocator = (page) => page.getByRole("status");

export async function toastSerial(page) {
  const serial = await page.evaluate(() => document.querySelector('[role="status"]')?.getAttribute("data-serial"));
  return serial === null || serial === undefined ? 0 : Number(serial);
}

// Waits for a toast newer than `since` and returns {text, error}, with warning: true for a warning. Read in the same poll that saw it:
// on a loaded machine a short toast's 3.5 s can run out between two separate calls.
export async function nextToast(page, since) {
  const shown = await page.waitForFunction((serial) => {
    const toast = document.querySelector('[role="status"]');
    if (Number(toast?.getAttribute("data-serial") ?? 0) <= serial) return null;
    const shown = { text: toast.textContent, error: toast.classList.contains("toast-error") };
    return toast.classList.contains("toast-warning") ? { ...shown, warning: true } : shown;
  }, since);
  return shown.jsonValue();
}

export async function nav(page, label) {
  await page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: label }).click();
}

