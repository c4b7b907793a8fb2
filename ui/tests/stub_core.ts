import { vi } from "vitest";

// The core as the window's shell offers it: each request goes to `answer`, whose throw is the core's
// refusal. Undo with vi.unstubAllGlobals().
export function stubCore(answer: (command: string, args: Record<string, unknown>) => Promise<unknown>) {
  vi.stubGlobal("window", {
    webkit: {
      messageHandlers: {
        invoke_harborlite: {
          postMessage: async (text: string) => {
            const request = JSON.parse(text);
            return JSON.stringify(await answer(request.command, request.arguments));
          },
        },
      },
    },
  });
}
