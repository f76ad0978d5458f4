// Reach into the running page from WebDriver tests of the real app: the chain adapters, the
// store they read, and the chain libraries' Buffer. Loaded only by development and test builds
// when the page is driven by automation; production builds drop the import altogether.
import { installBufferPolyfill } from '../state/polyfill';
import { useStore } from '../state/store';

export interface TestHook {
  /** The chain layer (registry, contract, duress guard), with the Buffer global in place first. */
  loadChains: () => Promise<typeof import('../chains')>;
  store: typeof useStore;
}

export function installTestHook(): void {
  const hook: TestHook = {
    loadChains: async () => {
      await installBufferPolyfill();
      return import('../chains');
    },
    store: useStore,
  };
  Object.defineProperty(window, '__varnholmTest', { value: Object.freeze(hook), configurable: false });
}
