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

// A core that records what it is asked and answers from the table: a function answers with its result
// or its throw; a missing command answers {}.
export function recordingCore(answers: Record<string, unknown>) {
  const sent: Array<[string, Record<string, unknown>]> = [];
  stubCore(async (command, args) => {
    sent.push([command, args]);
    const answer = answers[command];
    return typeof answer === "function" ? answer(args) : (answer ?? {});
  });
  return sent;
}
