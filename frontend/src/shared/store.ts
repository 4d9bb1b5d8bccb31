import { useEffect, useState } from 'preact/hooks';

/** What a component can render from: the current state and its changes. */
export interface Readable<S extends object> {
  get(): S;
  subscribe(fn: (state: S) => void): () => void;
}

/** A tiny observable state holder: controllers own the logic, components only render. */
export class Store<S extends object> implements Readable<S> {
  private listeners = new Set<(state: S) => void>();

  constructor(protected state: S) {}

  get(): S {
    return this.state;
  }

  subscribe(fn: (state: S) => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  protected set(patch: Partial<S>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn(this.state);
  }
}

export function useStore<S extends object>(store: Readable<S>): S {
  const [state, setState] = useState(store.get());
  useEffect(() => {
    setState(store.get());
    return store.subscribe(setState);
  }, [store]);
  return state;
}

export interface PageController {
  mount(): Promise<void>;
  unmount(): void;
  /** What Escape does anywhere on the page. */
  escape(): void;
}

/** Mounts a page controller for the component's life and routes Escape to it. */
export function useController(ctl: PageController): void {
  useEffect(() => {
    void ctl.mount();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') ctl.escape();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      ctl.unmount();
    };
  }, [ctl]);
}
