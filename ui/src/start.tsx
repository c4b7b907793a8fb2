// The interface itself, loaded once the static frame of index.html is on screen.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";

const root = document.getElementById("root")!;
// The static frame leaves the page when the interface draws its own (a style rule hides it already),
// so that nothing on the page shows twice.
const boot = document.getElementById("boot");
if (boot) {
  const observer = new MutationObserver(() => {
    if (!root.firstChild) return;
    boot.remove();
    observer.disconnect();
  });
  observer.observe(root, { childList: true });
}

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
