// The types of what the page sends and reads back. Which operation takes and answers which is
// OperationMap (operation_map.ts), generated from the core's declaration of its operations.

export type ConfigArgs = { configDir?: string };

// The records the core's answers carry, the closed sets and the forms the page sends, generated from
// its declaration.
export * from "./result_records";
import type { PromptForm, ProviderForm } from "./result_records";

// Each operation's arguments and result, generated from the core's declaration of its operations.
export type { OperationMap } from "./operation_map";
import type { OperationMap } from "./operation_map";

export type OperationName = keyof OperationMap;

export const EMPTY_PROVIDER: ProviderForm = {
  id: "",
  providerName: "",
  baseUrl: "",
  model: "gpt-5.5",
  apiKey: "",
  wireApi: "responses",
  reasoningEffort: "high",
  requiresOpenaiAuth: true,
  hasApiKey: false,
};

export const EMPTY_PROMPT: PromptForm = { id: "", title: "", filename: "", content: "" };
