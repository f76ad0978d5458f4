// The Cosmos client libraries import libsodium for Argon2 and Ed25519, which the page never uses
// (keys and signatures live in the core). The page build resolves it here instead of bundling
// two megabytes of WebAssembly; any use fails with a plain error.
const sodium = {
  get ready(): Promise<never> {
    return Promise.reject(new Error('libsodium is not part of the page build'));
  },
};
export default sodium;
