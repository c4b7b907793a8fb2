// The bounds of the page's cases: a quiet machine's figure times HARBORLITE_TEST_PATIENCE, the one
// setting a slower machine raises (ctest passes the value the tree was configured with).
const patience = Number(process.env.HARBORLITE_TEST_PATIENCE ?? "1");
if (!Number.isInteger(patience) || patience < 1) {
  throw new Error(`HARBORLITE_TEST_PATIENCE must be a whole number, not "${process.env.HARBORLITE_TEST_PATIENCE}"`);
}

export const patienceHint =
  `a slower machine passes with a larger HARBORLITE_TEST_PATIENCE (now ${patience}, read when the tree is configured)`;

// Most cases take milliseconds.
export const CASE_MS = 5_000 * patience;
// A case whose first run loads much (a locale's data for the first date formatted, a large buffer
// encoded in chunks): beside a busy machine that alone has taken seconds.
export const slowCase = { timeout: 30_000 * patience };
