// The only module that knows how the page reaches the core: the shell's message handler
// "invoke_harborlite", which takes the JSON text of {command, arguments} and answers with the
// result's JSON text, or rejects with the core's error text.
import { OperationError } from "./lib/errors";
import { noticesOf } from "./lib/notices";
import type { OperationMap, OperationName } from "./operations";

interface ReplyingHandler {
  postMessage(text: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { invoke_harborlite?: ReplyingHandler } };
  }
}

const NO_CORE = "Harborlite core is not available in this page";

type ArgsOf<K extends OperationName> = OperationMap[K]["args"];

// Operations without arguments may be called with none; every other one needs its arguments.
export type ArgsParameter<K extends OperationName> = {} extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

// What an answer tells of that was not done, kept or withheld (lib/notices) comes once, whichever read or
// action got it; it waits here for the page's next toast.
const heldNotices: string[] = [];
export const takeNotices = (): string[] => heldNotices.splice(0);

// Resolves with the operation's JSON result; rejects with an OperationError holding the core's text.
export async function invokeOperation<K extends OperationName>(
  command: K,
  ...[args]: ArgsParameter<K>
): Promise<OperationMap[K]["result"]> {
  const handler = window.webkit?.messageHandlers?.invoke_harborlite;
  if (!handler) throw new OperationError(NO_CORE);
  // JSON.stringify leaves out keys whose value is undefined: that is how an optional argument is omitted.
  const request = JSON.stringify({ command, arguments: args ?? {} });
  let reply: unknown;
  try {
    reply = await handler.postMessage(request);
  } catch (error) {
    throw new OperationError(error instanceof Error ? error.message : String(error));
  }
  if (typeof reply !== "string") throw new OperationError("the core answered with something other than JSON text");
  const answer: unknown = JSON.parse(reply);
  // A preview tells of what an action would do, not of what was done.
  if (!command.startsWith("preview_")) heldNotices.push(...noticesOf(answer));
  return answer as OperationMap[K]["result"];
}
