import { useEffect } from "react";
import { TOAST_MS } from "../frame";
import { Icon } from "./Icon";

export interface Toast {
  message: string;
  error: boolean;
  // Done, but not all that was asked: the toast names what was not.
  warning: boolean;
  // New for every toast, so the same text twice is still a new toast with its own time.
  serial: number;
}

// Below the view, never over it: the view's buttons stay visible and usable while a toast shows.
// A new toast restarts the timer; the pending timer goes with the page.
export function ToastDock({ toast, expire }: { toast: Toast | null; expire: (serial: number) => void }) {
  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => expire(toast.serial), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast, expire]);

  return (
    <div className="toast-dock">
      {toast && (
        <div
          key={toast.serial}
          className={toast.error ? "toast toast-error" : toast.warning ? "toast toast-warning" : "toast toast-ok"}
          role="status"
          data-serial={toast.serial}
        >
          <Icon name={toast.error || toast.warning ? "alert" : "check"} />
          {/* A message of several lines (a parse error with its caret) lines up only in monospace. */}
          <span className={toast.message.includes("\n") ? "toast-text mono" : "toast-text"}>{toast.message}</span>
        </div>
      )}
    </div>
  );
}
