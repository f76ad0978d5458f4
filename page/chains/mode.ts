import { decentralizationMode } from './env';

/** The `decentralizationMode` setting at the moment of the call: skip outside data sources that are not chain nodes. */
export function isDecentralizationMode(): boolean {
  return decentralizationMode();
}
