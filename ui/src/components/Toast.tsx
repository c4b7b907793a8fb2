import { useEffect, useState } from "react";
import { toastMs } from "../lib/toastTime";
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
// A new toast restarts the timer; the pending timer goes with the page. A warning or failure under the
// pointer is being read: it stays, and gets its whole time again once the pointer leaves.
export function ToastDock({ toast, expire }: { toast: Toast | null; expire: (serial: number) => void }) {
  const [heldSerial, setHeldSerial] = useState<number | null>(null);
  const held = toast !== null && toast.serial === heldSerial;
  useEffect(() => {
    if (!toast || held) return;
    const timer = window.setTimeout(() => expire(toast.serial), toastMs(toast.message));
    return () => window.clearTimeout(timer);
  }, [toast, expire, held]);

  const holds = toast !== null && (toast.error || toast.warning);
  return (
    <div className="toast-dock">
      {toast && (
        <div
          key={toast.serial}
          className={toast.error ? "toast toast-error" : toast.warning ? "toast toast-warning" : "toast toast-ok"}
          role="status"
          data-serial={toast.serial}
          onMouseEnter={holds ? () => setHeldSerial(toast.serial) : undefined}
          onMouseLeave={holds ? () => setHeldSerial(null) : undefined}
        >
          <Icon name={toast.error || toast.warning ? "alert" : "check"} />
          {/* A message of several lines (a parse error with its caret) lines up only in monospace. */}
          <span className={toast.message.includes("\n") ? "toast-text mono" : "toast-text"}>{toast.message}</span>
        </div>
      )}
    </div>
  );
}
