import { describe, expect, test } from "vitest";
import { rowOffsets, rowsInBand, windowParts, type WindowPart } from "../src/lib/windowRange";

// Ten rows of 20 px with 8 px between: row i spans [28 i, 28 i + 20).
const offsets = rowOffsets(Array(10).fill(20), 8);
const drawnHeight = (parts: WindowPart[]) =>
  parts.reduce((sum, part, i) => {
    const own = part.kind === "space" ? part.height : (part.to - part.from) * 20 + (part.to - part.from - 1) * 8;
    return sum + own + (i > 0 ? 8 : 0);
  }, 0);

describe("the rows a windowed list draws", () => {
  test.each([
    ["the top", 0, 50, { from: 0, to: 2 }],
    ["a band that starts in a gap", 21, 50, { from: 1, to: 2 }],
    ["a band that ends on a row's top", 28, 56, { from: 1, to: 2 }],
    ["past the end", 400, 500, { from: 10, to: 10 }],
    ["above the list", -100, -10, { from: 0, to: 0 }],
    ["all of it", -100, 1000, { from: 0, to: 10 }],
  ])("%s", (_name, top, bottom, expected) => {
    expect(rowsInBand(offsets, 8, top, bottom)).toEqual(expected);
  });

  test.each([
    ["the band alone", { from: 3, to: 5 }, [], ["space 3", "rows 3-5", "space 10"]],
    ["a held row far above", { from: 6, to: 8 }, [1], ["space 1", "rows 1-2", "space 6", "rows 6-8", "space 10"]],
    ["a held row next to the band joins it", { from: 3, to: 5 }, [5], ["space 3", "rows 3-6", "space 10"]],
    ["a held row inside the band", { from: 0, to: 10 }, [4], ["rows 0-10"]],
    ["a held row that is gone", { from: 0, to: 2 }, [12], ["rows 0-2", "space 10"]],
    ["an empty band keeps the held row", { from: 10, to: 10 }, [9], ["space 9", "rows 9-10"]],
  ])("%s: spacers keep the list's full height", (_name, band, held, expected) => {
    const parts = windowParts(offsets, 8, band, held);
    expect(parts.map((part) => (part.kind === "space" ? `space ${part.before}` : `rows ${part.from}-${part.to}`))).toEqual(expected);
    // Whatever is drawn, the list is as tall as all its rows: the scroll bar and every row's place hold.
    expect(drawnHeight(parts)).toBe(10 * 20 + 9 * 8);
  });
});
