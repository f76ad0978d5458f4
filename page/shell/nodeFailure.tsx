// A chain node that did not answer in time, said in plain words with the way to the endpoint
// settings: adapters keep their exact time-out texts (logs and tests read them), screens show this.
import { SettingsLink } from './SettingsLink';

const NODE_NAMES: Record<string, string> = { xrpl: 'XRPL', tx: 'TX', solana: 'Solana' };
const LINK_TEXT = 'Settings → Network';

/** "<Chain> node did not answer in <n> s — check Settings → Network". */
export function nodeTimeoutText(chain: string, ms: number): string {
  return `${NODE_NAMES[chain] ?? chain} node did not answer in ${ms / 1000} s — check ${LINK_TEXT}`;
}

/** A failure text with every adapter time-out ("solana rpc timeout (getBalance, 6000ms)") in plain words. */
export function plainFailure(text: string): string {
  return text.replace(/\b(xrpl|tx|solana) rpc timeout \((?:.*?), (\d+)ms\)/g, (_m, chain: string, ms: string) => nodeTimeoutText(chain, Number(ms)));
}

/** Renders a failure text in plain words; the settings words become a link to the network settings. */
export function FailureText({ text }: { text: string }) {
  const plain = plainFailure(text);
  const at = plain.lastIndexOf(LINK_TEXT);
  if (at < 0) return <>{plain}</>;
  return (
    <>
      {plain.slice(0, at)}
      <SettingsLink tab="network" />
      {plain.slice(at + LINK_TEXT.length)}
    </>
  );
}
