// The only module that knows how the page reaches the core: the shell's message handler
// "invoke_harborlite", which takes the JSON text of {command, arguments} and answers with the
// result's JSON text, or rejects with the core's error text.

type Arguments = Record<string, unknown>;

interface ReplyingHandler {
  postMessage(text: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { invoke_harborlite?: ReplyingHandler } };
  }
}

const NO_CORE = "Harborlite core is not available in this page";

// Resolves with the operation's JSON result; rejects with the core's error text itself (a string),
// so the views can show it unchanged.
export async function invokeOperation<T = unknown>(command: string, args: Arguments = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.invoke_harborlite;
  if (!handler) throw NO_CORE;
  // JSON.stringify leaves out keys whose value is undefined: that is how an optional argument is omitted.
  const request = JSON.stringify({ command, arguments: args });
  let reply: unknown;
  try {
    reply = await handler.postMessage(request);
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  if (typeof reply !== "string") throw "the core answered with something other than JSON text";
  return JSON.parse(reply) as T;
}
