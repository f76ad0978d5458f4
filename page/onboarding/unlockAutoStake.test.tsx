import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';

afterEach(() => cleanup());

describe('the unlock screen’s auto-stake sentence', () => {
  it.each([
    { desired: undefined, shown: true },
    { desired: true, shown: true },
    { desired: false, shown: false },
  ])('background auto-staking wanted: $desired → shown $shown', async ({ desired, shown }) => {
    localStorage.clear();
    vi.resetModules();
    const { useStore } = await import('../state/store');
    if (desired !== undefined) useStore.getState().patchSettings({ backgroundAutoStakeDesired: desired });
    useStore.getState().setVault({ initialized: true, unlocked: false });
    const { default: UnlockScreen } = await import('./UnlockScreen');
    render(
      <MemoryRouter>
        <UnlockScreen />
      </MemoryRouter>,
    );
    await screen.findByRole('button', { name: 'unlock' });
    expect(screen.queryByText(/^Background auto-compound is on by default/) !== null).toBe(shown);
  });
});
