import { Fragment, useCallback, useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type ReactNode } from "react";
import { rowOffsets, rowsInBand, windowParts } from "../lib/windowRange";

// Beyond the visible band, this much is drawn above and below, so a short scroll or a Tab to the next
// row finds it drawn already.
const MARGIN_PX = 600;

interface WindowedListProps<T> {
  items: readonly T[];
  itemKey: (item: T) => string;
  // One element: an <li> in a list, a <tr> in a table body.
  renderRow: (item: T) => ReactNode;
  // The height taken for a row not yet drawn, until rows have been measured.
  estimate: number;
  className?: string;
  // The element that holds the rows: a list, a table body (its spacer a row of one cell across its
  // columns), or a block of rows.
  table?: { columns: number };
  block?: boolean;
}

// A list that draws only the rows near the visible part of its scrolling ancestor; the rest are spacers
// of their measured (or estimated) height. The row holding the focus stays drawn wherever it is.
export function WindowedList<T>({ items, itemKey, renderRow, estimate, className, table, block }: WindowedListProps<T>) {
  const container = useRef<HTMLElement | null>(null);
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [gap, setGap] = useState(0);
  const [band, setBand] = useState(() => ({ top: 0, bottom: window.innerHeight }));
  const [heldKey, setHeldKey] = useState<string | null>(null);

  const keys = useMemo(() => items.map(itemKey), [items, itemKey]);
  const offsets = useMemo(() => {
    const known = heights.current;
    const typical = known.size > 0 ? [...known.values()].reduce((sum, height) => sum + height, 0) / known.size : estimate;
    return rowOffsets(
      keys.map((key) => known.get(key) ?? typical),
      gap,
    );
    // `measured` stands for the contents of the height map, which is read above.
  }, [keys, gap, estimate, measured]);

  const range = rowsInBand(offsets, gap, band.top - MARGIN_PX, band.bottom + MARGIN_PX);
  const heldIndex = heldKey === null ? -1 : keys.indexOf(heldKey);
  const parts = windowParts(offsets, gap, range, heldIndex < 0 ? [] : [heldIndex]);
  const drawn = parts.flatMap((part) =>
    part.kind === "rows" ? Array.from({ length: part.to - part.from }, (_, i) => part.from + i) : [],
  );
  const drawnKeys = useRef<string[]>([]);
  drawnKeys.current = drawn.map((index) => keys[index]);

  // The band in the list's own coordinates: what the window and every clipping ancestor leave visible.
  // An ancestor that clips but never scrolls vertically (a table's horizontal scroll, whose overflow-y
  // then computes to auto) is as tall as the list: it alone would draw every row.
  const follow = useCallback(() => {
    const element = container.current;
    if (!element) return;
    let viewTop = 0;
    let viewBottom = window.innerHeight;
    for (const clip of clippingAncestors(element)) {
      const top = clip.getBoundingClientRect().top + clip.clientTop;
      viewTop = Math.max(viewTop, top);
      viewBottom = Math.min(viewBottom, top + clip.clientHeight);
    }
    const listTop = element.getBoundingClientRect().top;
    const top = viewTop - listTop;
    const bottom = Math.max(top, viewBottom - listTop);
    setBand((current) => (current.top === top && current.bottom === bottom ? current : { top, bottom }));
  }, []);

  // Each drawn row's height, kept by key; a change redraws with the new offsets.
  const measure = useCallback(() => {
    const element = container.current;
    // A hidden list (a closed group) has no heights to take.
    if (!element || element.getClientRects().length === 0) return;
    let changed = false;
    let index = 0;
    for (const child of element.children) {
      if ((child as HTMLElement).dataset.windowSpacer !== undefined) continue;
      const key = drawnKeys.current[index];
      index += 1;
      if (key === undefined) break;
      const height = child.getBoundingClientRect().height;
      if (Math.abs((heights.current.get(key) ?? -1) - height) > 0.5) {
        heights.current.set(key, height);
        changed = true;
      }
    }
    if (changed) setMeasured((version) => version + 1);
  }, []);

  useLayoutEffect(() => {
    measure();
  });

  useLayoutEffect(() => {
    const element = container.current;
    if (!element) return;
    const rowGap = Number.parseFloat(getComputedStyle(element).rowGap);
    setGap(Number.isFinite(rowGap) ? rowGap : 0);
    const targets: Array<HTMLElement | Window> = [...clippingAncestors(element), window];
    for (const target of targets) target.addEventListener("scroll", follow, { passive: true });
    window.addEventListener("resize", follow);
    // A wider or narrower list wraps its rows anew; content above it that grows moves it.
    const resized = new ResizeObserver(() => {
      measure();
      follow();
    });
    resized.observe(element);
    for (const target of targets) if (target !== window) resized.observe(target as HTMLElement);
    follow();
    return () => {
      for (const target of targets) target.removeEventListener("scroll", follow);
      window.removeEventListener("resize", follow);
      resized.disconnect();
    };
  }, [follow, measure]);

  // The row holding the focus stays drawn while it holds it, so scrolling away doesn't drop it.
  const focused = (event: FocusEvent<HTMLElement>) => {
    const element = container.current;
    if (!element) return;
    let index = 0;
    for (const child of element.children) {
      if ((child as HTMLElement).dataset.windowSpacer !== undefined) continue;
      if (child.contains(event.target)) {
        setHeldKey(drawnKeys.current[index] ?? null);
        return;
      }
      index += 1;
    }
  };
  const blurred = (event: FocusEvent<HTMLElement>) => {
    if (!container.current?.contains(event.relatedTarget as Node | null)) setHeldKey(null);
  };

  const body = parts.flatMap((part) => {
    if (part.kind === "space") {
      return table ? (
        <tr key={`space-${part.before}`} aria-hidden data-window-spacer="">
          <td colSpan={table.columns} className="window-spacer" style={{ height: part.height }} />
        </tr>
      ) : block ? (
        <div key={`space-${part.before}`} aria-hidden data-window-spacer="" className="window-spacer" style={{ height: part.height }} />
      ) : (
        <li key={`space-${part.before}`} aria-hidden data-window-spacer="" className="window-spacer" style={{ height: part.height }} />
      );
    }
    return items.slice(part.from, part.to).map((item, i) => <Fragment key={keys[part.from + i]}>{renderRow(item)}</Fragment>);
  });

  const ref = (element: HTMLElement | null) => {
    container.current = element;
  };
  return table ? (
    <tbody ref={ref} className={className} onFocus={focused} onBlur={blurred}>
      {body}
    </tbody>
  ) : block ? (
    <div ref={ref} className={className} onFocus={focused} onBlur={blurred}>
      {body}
    </div>
  ) : (
    <ul ref={ref} className={className} onFocus={focused} onBlur={blurred}>
      {body}
    </ul>
  );
}

function clippingAncestors(element: HTMLElement): HTMLElement[] {
  // The window stands for the document's own scroll.
  const found: HTMLElement[] = [];
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
    if (getComputedStyle(node).overflowY !== "visible") found.push(node);
  }
  return found;
}
