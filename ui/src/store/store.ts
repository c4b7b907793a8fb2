// A value with listeners: React components read it through useSyncExternalStore, actions through get().
export class Store<S extends object> {
  private state: S;
  private readonly listeners = new Set<() => void>();

  constructor(initial: S) {
    this.state = initial;
  }

  readonly get = (): S => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // A change given as a function sees the state as it is now, not as it was when the caller last drew.
  // Listeners hear only of a change that replaced a value, so a no-op redraws nothing.
  set(change: Partial<S> | ((state: S) => Partial<S>)): void {
    const patch = typeof change === "function" ? change(this.state) : change;
    const keys = Object.keys(patch) as Array<keyof S>;
    if (keys.every((key) => Object.is(patch[key], this.state[key]))) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
