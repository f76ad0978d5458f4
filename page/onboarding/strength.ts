export interface Strength {
  score: 0 | 1 | 2 | 3 | 4;
  label: string;
}

const LABELS = ['too short', 'weak', 'ok', 'strong', 'very strong'];

export function passwordStrength(password: string): Strength {
  if (password.length < 8) return { score: 0, label: LABELS[0] };
  let classes = 0;
  if (/[a-z]/.test(password)) classes++;
  if (/[A-Z]/.test(password)) classes++;
  if (/[0-9]/.test(password)) classes++;
  if (/[^a-zA-Z0-9]/.test(password)) classes++;
  let score: Strength['score'] = 1;
  if (password.length >= 12 && classes >= 2) score = 2;
  if (password.length >= 16 && classes >= 3) score = 3;
  if (password.length >= 20 && classes >= 4) score = 4;
  return { score, label: LABELS[score] };
}
