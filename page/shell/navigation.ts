// Going to a route from code that runs outside the router. The router is part of the shell, which
// loads only after an unlock, so the unlock screen and the first-run wizard cannot hold its
// navigate function: they call goTo, which hands the path to the mounted router when there is
// one, and otherwise moves the address itself, where the router reads it when it mounts.

type Go = (path: string) => void;

let routerGo: Go | null = null;

/** Called by the router's host as it mounts (with its navigate function) and unmounts (null). */
export function setRouterNavigation(go: Go | null): void {
  routerGo = go;
}

/** Goes to `path` as a new history entry. */
export function goTo(path: string): void {
  if (routerGo) routerGo(path);
  else window.history.pushState(null, '', path);
}
