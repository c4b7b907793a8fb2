// A switch that would move a table the user wrote in config.toml aside (to a name of its own) is asked
// first, naming the table: the core's preview of the switch says so before anything is written.
import { invokeOperation } from "../core";
import type { ConfigArgs, ProviderRecord } from "../operations";
import type { Page } from "./page";

export const keptTableQuestion = (tableKept: string) =>
  `切换会改动 config.toml 中一个不属于任何已保存 Provider 的表（你手写的）：\n\n${tableKept}\n\n继续切换？`;

// True when the switch may go ahead: nothing of the user's is moved, or the user agreed. A preview that
// fails says nothing here: the switch itself is refused with the same words.
export async function agreesToSwitch(page: Page, input: ProviderRecord & ConfigArgs): Promise<boolean> {
  let tableKept: string | undefined;
  try {
    tableKept = (await invokeOperation("preview_provider_switch", { input })).tableKept;
  } catch {
    return true;
  }
  return tableKept === undefined || page.confirm(keptTableQuestion(tableKept));
}
