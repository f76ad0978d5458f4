import { passwordStrength } from './strength';

export function StrengthMeter({ password }: { password: string }) {
  const { score, label } = passwordStrength(password);
  const colour = score <= 1 ? 'var(--red)' : score === 2 ? 'var(--amber)' : 'var(--accent)';
  return (
    <div className="strength" data-score={score}>
      <div className="strength-track">
        <div className="strength-bar" style={{ width: `${(score / 4) * 100}%`, background: colour }} />
      </div>
      <div className="strength-label">{label.toUpperCase()}</div>
    </div>
  );
}
