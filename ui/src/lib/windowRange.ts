// Which rows of a long list are drawn: those that meet the visible band, and the rows the user holds
// (focus) wherever they are. The rows between are stood for by spacers of their height, so the list
// keeps its full height and the scroll bar means what it says.

// offsets[i] is the top of row i; offsets[n] is the list's height plus one gap.
export function rowOffsets(heights: readonly number[], gap: number): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i += 1) offsets[i + 1] = offsets[i] + heights[i] + gap;
  return offsets;
}

// The rows [from, to) that meet the band [top, bottom), in the list's own coordinates.
export function rowsInBand(offsets: Float64Array, gap: number, top: number, bottom: number): { from: number; to: number } {
  const count = offsets.length - 1;
  // The first row whose bottom edge is below the band's top.
  const from = firstIndex(count, (i) => offsets[i + 1] - gap > top);
  // The first row at or below the band's bottom.
  const to = Math.max(from, firstIndex(count, (i) => offsets[i] >= bottom));
  return { from, to };
}

export type WindowPart = { kind: "rows"; from: number; to: number } | { kind: "space"; before: number; height: number };

// The drawn runs in order with the spacers between them. A spacer stands for rows [a, b): its height
// is theirs with their gaps, less the one gap the list puts beside the spacer itself.
export function windowParts(offsets: Float64Array, gap: number, band: { from: number; to: number }, held: readonly number[]): WindowPart[] {
  const count = offsets.length - 1;
  const runs: Array<{ from: number; to: number }> = band.from < band.to ? [{ ...band }] : [];
  for (const index of held) {
    if (index < 0 || index >= count || (index >= band.from && index < band.to)) continue;
    runs.push({ from: index, to: index + 1 });
  }
  runs.sort((a, b) => a.from - b.from);
  const parts: WindowPart[] = [];
  let next = 0;
  const space = (to: number) => {
    if (to > next) parts.push({ kind: "space", before: to, height: offsets[to] - offsets[next] - gap });
  };
  for (const run of runs) {
    if (run.from < next) continue;
    space(run.from);
    const last = parts[parts.length - 1];
    if (last?.kind === "rows" && last.to === run.from) last.to = run.to;
    else parts.push({ kind: "rows", from: run.from, to: run.to });
    next = run.to;
  }
  space(count);
  return parts;
}

function firstIndex(count: number, holds: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (holds(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}
