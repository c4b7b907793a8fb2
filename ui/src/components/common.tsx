import type { ReactNode } from "react";
import { Icon, type IconName } from "./Icon";

export function Pill({ ok, children }: { ok: boolean; children: ReactNode }) {
  return <span className={ok ? "pill pill-ok" : "pill pill-bad"}>{children}</span>;
}

// The title is both the tooltip and the accessible name.
export function IconButton(props: {
  icon: IconName;
  title: string;
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      className={props.danger ? "icon-button danger" : "icon-button"}
      title={props.title}
      aria-label={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <Icon name={props.icon} />
    </button>
  );
}

export function Empty({ children }: { children: ReactNode }) {
  return <div className="empty">{children}</div>;
}

export function PanelHead(props: { eyebrow: string; title: string; count?: number; children?: ReactNode }) {
  return (
    <div className="panel-head">
      <div>
        <p className="eyebrow">{props.eyebrow}</p>
        <h2>
          {props.title}
          {props.count !== undefined && <> <span className="count">{props.count}</span></>}
        </h2>
      </div>
      {props.children && <div className="panel-actions">{props.children}</div>}
    </div>
  );
}
