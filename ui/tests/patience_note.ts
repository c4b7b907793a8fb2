import { beforeEach } from "vitest";
import { patienceHint } from "./bounds";

// Vitest names only the milliseconds of a bound that ran out: the failure also says what raises it.
beforeEach(({ onTestFailed }) => {
  onTestFailed(({ task }) => {
    if (task.result?.errors?.some((error) => /timed out/i.test(error.message ?? ""))) console.error(patienceHint);
  });
});
