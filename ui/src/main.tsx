// The page's entry: the stylesheet (which the static frame of index.html draws with) and, once that
// frame is on screen, the interface. Reading and running the interface's script before the first paint
// would hold the frame back for as long as that takes.
import "./styles.css";

let started = false;
function start() {
  if (started) return;
  started = true;
  void import("./start");
}

// A frame callback runs just before a paint, so the task queued from it runs after; the timer starts
// the page where no frame comes (a window that is not shown).
requestAnimationFrame(() => setTimeout(start, 0));
setTimeout(start, 250);
