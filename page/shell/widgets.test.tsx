import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HoldToConfirm } from './HoldToConfirm';
import { Toaster } from '../app/Toaster';
import { clearToastsWhenLocked, toast, useToastStore } from './toast';
import { useStore } from '../state/store';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useToastStore.setState({ toasts: [] });
});

const fill = () => (document.querySelector('.hold-fill') as HTMLElement).style.width;

describe('HoldToConfirm', () => {
  it('released at 4.9 s of 5 s does not confirm and empties; a full hold confirms once', () => {
    const onConfirm = vi.fn();
    render(<HoldToConfirm label="delete wallet" onConfirm={onConfirm} />);
    const button = screen.getByRole('button', { name: 'Hold to confirm: delete wallet' });
    fireEvent.mouseDown(button);
    act(() => vi.advanceTimersByTime(4900));
    expect(parseFloat(fill())).toBeGreaterThan(90);
    fireEvent.mouseUp(button);
    expect(fill()).toBe('0%');
    expect(onConfirm).not.toHaveBeenCalled();
    expect(button.textContent).toBe('Hold to delete wallet');

    fireEvent.mouseDown(button);
    act(() => vi.advanceTimersByTime(6000));
    fireEvent.mouseLeave(button);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    // The action ended with the call: the button is empty again, ready and honest about it.
    expect(fill()).toBe('0%');
    expect(button.textContent).toBe('Hold to delete wallet');
  });

  it('a fired hold stays full while its action runs and empties once it ends, whichever way it ends', async () => {
    for (const outcome of ['resolve', 'reject'] as const) {
      let finish!: () => void;
      const onConfirm = vi.fn(
        () =>
          new Promise<void>((resolve, reject) => {
            finish = outcome === 'resolve' ? resolve : () => reject(new Error('refused'));
          }),
      );
      const { rerender, unmount } = render(<HoldToConfirm label="switch to testnet" onConfirm={onConfirm} />);
      const button = screen.getByRole('button');
      fireEvent.mouseDown(button);
      act(() => vi.advanceTimersByTime(5100));
      fireEvent.mouseUp(button);
      expect(onConfirm).toHaveBeenCalledTimes(1);
      expect([fill(), button.textContent]).toEqual(['100%', 'switch to testnet…']);
      // The caller relabels the button meanwhile (the network switched): still running, still full.
      rerender(<HoldToConfirm label="switch to mainnet" onConfirm={onConfirm} />);
      expect(fill()).toBe('100%');
      await act(async () => finish());
      expect([fill(), button.textContent]).toEqual(['0%', 'Hold to switch to mainnet']);
      unmount();
    }
  });

  it('ignores presses while disabled', () => {
    const onConfirm = vi.fn();
    render(<HoldToConfirm label="sign" onConfirm={onConfirm} holdMs={100} disabled />);
    fireEvent.mouseDown(screen.getByRole('button'));
    act(() => vi.advanceTimersByTime(500));
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

describe('HoldToConfirm ends a hold that is no longer allowed', () => {
  it('a hold is cancelled the moment the button turns disabled, and does not resume when it is enabled again', () => {
    const onConfirm = vi.fn();
    const { rerender } = render(<HoldToConfirm label="sign" onConfirm={onConfirm} />);
    fireEvent.mouseDown(screen.getByRole('button'));
    act(() => vi.advanceTimersByTime(2500));
    expect(parseFloat(fill())).toBeGreaterThan(40);
    rerender(<HoldToConfirm label="sign" onConfirm={onConfirm} disabled />);
    expect(fill()).toBe('0%');
    // The release never reaches a disabled button; the timer must not carry the hold to the end.
    act(() => vi.advanceTimersByTime(5000));
    rerender(<HoldToConfirm label="sign" onConfirm={onConfirm} />);
    act(() => vi.advanceTimersByTime(5000));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(fill()).toBe('0%');
  });

  type Step = [at: number, event: 'down' | 'repeat' | 'up' | 'blur' | 'otherUp', key?: string];
  it.each<[string, Step[], number | null]>([
    ['Space held 5 s confirms at 5 s', [[0, 'down', ' ']], 5000],
    ['Enter held 5 s confirms at 5 s', [[0, 'down', 'Enter']], 5000],
    ['key repeats neither restart nor end the hold', [[0, 'down', ' '], [1000, 'repeat', ' '], [3000, 'repeat', ' ']], 5000],
    ['key-up before 5 s ends it', [[0, 'down', 'Enter'], [4000, 'up', 'Enter']], null],
    ['blur before 5 s ends it', [[0, 'down', ' '], [3000, 'blur']], null],
    ['a key-up of another key does not end it', [[0, 'down', ' '], [2000, 'otherUp', 'a']], 5000],
    ['other keys do not hold', [[0, 'down', 'a']], null],
  ])('%s', (_name, steps, confirmAt) => {
    const onConfirm = vi.fn();
    render(<HoldToConfirm label="sign" onConfirm={onConfirm} />);
    const button = screen.getByRole('button');
    let now = 0;
    let confirmedAt: number | null = null;
    const advanceTo = (t: number) => {
      while (now < t) {
        act(() => vi.advanceTimersByTime(16));
        now += 16;
        if (confirmedAt === null && onConfirm.mock.calls.length) confirmedAt = now;
      }
    };
    for (const [at, event, key] of steps) {
      advanceTo(at);
      if (event === 'down') fireEvent.keyDown(button, { key });
      if (event === 'repeat') fireEvent.keyDown(button, { key, repeat: true });
      if (event === 'up' || event === 'otherUp') fireEvent.keyUp(button, { key });
      if (event === 'blur') fireEvent.blur(button);
    }
    if (steps.length > 1) expect(fill() === '0%').toBe(confirmAt === null && now > 0);
    advanceTo(9000);
    expect(onConfirm).toHaveBeenCalledTimes(confirmAt === null ? 0 : 1);
    if (confirmAt !== null) expect(Math.abs(confirmedAt! - confirmAt)).toBeLessThanOrEqual(32);
  });

  it('the keyboard hold shows the same progress as a pointer hold', () => {
    render(<HoldToConfirm label="sign" onConfirm={() => undefined} />);
    fireEvent.keyDown(screen.getByRole('button'), { key: ' ' });
    act(() => vi.advanceTimersByTime(2500));
    expect(parseFloat(fill())).toBeCloseTo(50, 0);
  });
});

describe('toasts', () => {
  it('expire in push order and Escape removes the newest first', () => {
    render(<Toaster />);
    act(() => {
      toast('first');
      vi.advanceTimersByTime(100);
      toast('second');
    });
    expect(screen.getAllByText(/first|second/).map((n) => n.textContent)).toEqual(['first', 'second']);
    act(() => vi.advanceTimersByTime(2950));
    expect(screen.queryByText('first')).toBeNull();
    expect(screen.getByText('second')).toBeTruthy();
    act(() => {
      toast('third', 'error', 10_000);
      toast('fourth', 'warn', 10_000);
    });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByText('fourth')).toBeNull();
    expect(screen.getByText('third')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[0]);
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(['third']);
  });
});

describe('toasts across a lock', () => {
  it('are all dropped when the vault locks, and new ones show again afterwards', () => {
    const stop = clearToastsWhenLocked();
    const vault = useStore.getState().vault;
    useStore.setState({ vault: { ...vault, unlocked: true } });
    toast('balance of the real wallet', 'warn', 9000);
    expect(useToastStore.getState().toasts).toHaveLength(1);
    useStore.setState({ vault: { ...vault, unlocked: false } });
    expect(useToastStore.getState().toasts).toHaveLength(0);
    toast('decrypt failed', 'error');
    expect(useToastStore.getState().toasts).toHaveLength(1);
    stop();
  });

  it.each([true, false])('a session start (duress %s) keeps only the toasts of its own unlock', (duress) => {
    useToastStore.setState({ toasts: [] });
    const stop = clearToastsWhenLocked();
    const vault = { ...useStore.getState().vault, unlocked: false, duressActive: false };
    useStore.setState({ vault });
    // Raised over the unlock screen before this unlock began.
    toast('Auto-claim fired: Real Validator (+1.2345 TX)', 'info', 8000);
    toast('decrypt failed', 'error');
    useStore.getState().markUnlockAttempt();
    toast('Auto-compound is on — Varnholm will claim & restake your rewards daily at 09:00, even when closed.', 'info', 9000);
    useStore.setState({ vault: { ...vault, unlocked: true, duressActive: duress } });
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual([
      'Auto-compound is on — Varnholm will claim & restake your rewards daily at 09:00, even when closed.',
    ]);
    stop();
  });
});

describe('Escape, the palette and the toasts', () => {
  it('Escape in the palette closes the palette only; elsewhere it dismisses the newest toast', async () => {
    const { MemoryRouter } = await import('react-router-dom');
    const { CommandPalette } = await import('../app/CommandPalette');
    render(
      <MemoryRouter>
        <CommandPalette />
        <Toaster />
      </MemoryRouter>,
    );
    act(() => {
      toast('first', 'info');
      toast('second', 'error');
    });
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const input = document.querySelector('.palette input, input') as HTMLInputElement;
    expect(input).not.toBeNull();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(document.querySelector('.palette input, input')).toBeNull();
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(['first', 'second']);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(['first']);
  });

  it('toasts are announced: a polite region, errors as alerts', () => {
    render(<Toaster />);
    act(() => {
      toast('saved', 'info');
      toast('failed', 'error');
    });
    expect(document.querySelector('.toaster')?.getAttribute('aria-live')).toBe('polite');
    expect(screen.getByRole('status').textContent).toContain('saved');
    expect(screen.getByRole('alert').textContent).toContain('failed');
  });
});

describe('RenderErrorBoundary', () => {
  it('a caught error is cleared when the route changes', async () => {
    const { RenderErrorBoundary } = await import('../app/RenderErrorBoundary');
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Broken = () => {
      throw new Error('screen broke');
    };
    const { rerender } = render(
      <RenderErrorBoundary resetKey="/swap">
        <Broken />
      </RenderErrorBoundary>,
    );
    expect(screen.getByText('Varnholm hit a render error')).toBeTruthy();
    rerender(
      <RenderErrorBoundary resetKey="/swap">
        <p>fine</p>
      </RenderErrorBoundary>,
    );
    expect(screen.queryByText('fine')).toBeNull(); // same route: the panel stays
    rerender(
      <RenderErrorBoundary resetKey="/dashboard">
        <p>fine</p>
      </RenderErrorBoundary>,
    );
    expect(screen.getByText('fine')).toBeTruthy();
    spy.mockRestore();
  });
});
