// A saved key was typed for one address: a form that moves its provider to another origin without a new
// key asks what becomes of it before it sends, since the core refuses such a save unasked.
import type { KeyForNewAddress, ProviderForm, ProviderRecord } from "../operations";

export interface KeyMove {
  from: string;
  to: string;
}

// Scheme, host and port as the URL parser gives them; null for an address it can't read (the core's
// own check then speaks).
function originOf(address: string): string | null {
  try {
    return new URL(address.trim()).origin;
  } catch {
    return null;
  }
}

// The move the form would make of the saved row's key, if any: a stored key, no new one, and the address
// at another origin.
export function keyMoveOf(form: ProviderForm, row: ProviderRecord | undefined): KeyMove | null {
  if (!row || row.source === "config" || !row.hasApiKey || form.apiKey !== "") return null;
  const from = originOf(row.baseUrl);
  const to = originOf(form.baseUrl);
  return from !== null && to !== null && from !== to ? { from: row.baseUrl, to: form.baseUrl.trim() } : null;
}

// The user's word, asked with the platform's yes/no dialog: use the key for the new address too, or save
// without it and type another; null when neither was chosen (nothing is saved).
export function askKeyForNewAddress(confirm: (text: string) => boolean, move: KeyMove): KeyForNewAddress | null {
  if (confirm(`已保存的 API Key 是为 ${move.from} 输入的。也把它用于 ${move.to}？\n确定：继续使用这个 Key；取消：不使用它`))
    return "keep";
  if (confirm(`保存到 ${move.to}，不带已保存的 API Key？之后请为新地址输入 Key。\n取消：不保存，回到表单`)) return "drop";
  return null;
}
