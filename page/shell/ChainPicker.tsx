/** One button per chain, the chosen one pressed; the group is named "Chain" for assistive tools. */
export function ChainPicker<C extends string>({
  chains,
  chosen,
  onChoose,
  className = 'row gap wrap',
}: {
  chains: readonly C[];
  chosen: C | null | undefined;
  onChoose: (chain: C) => void;
  className?: string;
}) {
  return (
    <div className={className} role="group" aria-label="Chain">
      {chains.map((c) => (
        <button
          key={c}
          type="button"
          className={'btn chain-btn' + (c === chosen ? ' btn-primary' : '')}
          aria-pressed={c === chosen}
          onClick={() => onChoose(c)}
        >
          {c.toUpperCase()}
        </button>
      ))}
    </div>
  );
}
