// The browser and the test hosts of one test file: the browser starts before its first test, and
// after its last every host is closed (each must end with status 0) and the browser with them.
import assert from "node:assert/strict";
import { after, before } from "node:test";
import { bounded, launchBrowser } from "./harness.mjs";
import { closeAll, TestHost } from "./testhost.mjs";

export function browserSuite() {
  const testhostPath = process.env.HARBORLITE_TESTHOST;
  assert.ok(testhostPath, "HARBORLITE_TESTHOST must name build/harborlite-testhost");
  const suite = {
    browser: undefined,
    hosts: [],
    newHost() {
      const host = new TestHost(testhostPath);
      suite.hosts.push(host);
      return host;
    },
  };
  before(async () => {
    suite.browser = await launchBrowser();
  }, bounded);
  after(async () => {
    const codes = await closeAll(suite.hosts);
    await suite.browser?.close();
    assert.deepEqual(codes, suite.hosts.map(() => 0), "every test host ends with status 0");
  }, bounded);
  return suite;
}

// One operation straight through the host, which must succeed; its result.
export async function invoke(host, command, args) {
  const answer = await host.invoke(JSON.stringify({ command, arguments: args }));
  assert.ok(answer.ok, `${command}: ${answer.error}`);
  return JSON.parse(answer.result);
}
