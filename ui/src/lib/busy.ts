import { errorText } from "./errors";

// The busy keys live in a plain set that is tested and changed synchronously, so a second click that
// arrives before React has redrawn still finds the key taken and starts nothing.
export class BusyKeys {
  private readonly keys = new Set<string>();

  constructor(
    private readonly changed: (keys: ReadonlySet<string>) => void,
    private readonly failed: (text: string) => void,
  ) {}

  async run<T>(key: string, action: () => Promise<T>): Promise<T | undefined> {
    if (this.keys.has(key)) return undefined;
    this.keys.add(key);
    this.changed(new Set(this.keys));
    try {
      return await action();
    } catch (error) {
      this.failed(errorText(error));
      return undefined;
    } finally {
      this.keys.delete(key);
      this.changed(new Set(this.keys));
    }
  }
}
