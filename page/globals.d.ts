/** True in development and test builds (in-page mock backend allowed); false in production builds. */
declare const __VARNHOLM_DEV__: boolean;

interface VarnholmNativeBridge {
  invoke(cmd: string, payload?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  plugin(name: string, cmd: string, args?: object): Promise<unknown>;
}

interface Window {
  __varnholm?: VarnholmNativeBridge;
}
