import { expect, it } from 'vitest';
import { DIST_PRODUCTION, newPage, useBrowser } from './harness';

const app = useBrowser(DIST_PRODUCTION);

it('a production page without the desktop bridge shows an error instead of a mock wallet', async () => {
  const { page, context } = await newPage(app.browser);
  await page.goto(app.url + '/');
  await page.getByRole('alert').filter({ hasText: 'Varnholm cannot reach its core' }).waitFor();
  // The splash the entry document draws is replaced, not left beside the error.
  expect(await page.locator('.splash').count()).toBe(0);
  expect(await page.evaluate(() => typeof (window as any).__varnholmMock)).toBe('undefined');
  expect(await page.evaluate(() => typeof (window as any).__varnholmStore)).toBe('undefined');
  expect(await page.getByRole('button', { name: 'Create new vault' }).count()).toBe(0);
  await context.close();
});

it('inside the shell the page sends {args}, shows and focuses its window, and shows core refusals', async () => {
  const { page, context } = await newPage(app.browser);
  await page.addInitScript(() => {
    const calls: unknown[] = [];
    (window as any).__calls = calls;
    (window as any).__varnholm = Object.freeze({
      invoke(cmd: string, payload: unknown) {
        calls.push(['invoke', cmd, payload]);
        if (cmd === 'app_launch_is_runner') return Promise.resolve(false);
        return Promise.reject('Command ' + cmd + ' not found');
      },
      listen(event: string) {
        calls.push(['listen', event]);
        return () => undefined;
      },
      plugin(name: string, cmd: string) {
        calls.push(['plugin', name, cmd]);
        return Promise.resolve(null);
      },
    });
  });
  await page.goto(app.url + '/');
  await page.getByRole('button', { name: 'Create new vault' }).waitFor();
  const calls = (await page.evaluate(() => (window as any).__calls)) as unknown[][];
  expect(calls).toContainEqual(['invoke', 'app_launch_is_runner', {}]);
  expect(calls).toContainEqual(['invoke', 'wallet_persisted_exists', {}]);
  expect(calls).toContainEqual(['listen', 'run-autostake-now']);
  const plugins = calls.filter((c) => c[0] === 'plugin').map((c) => c.slice(1).join('.'));
  expect(plugins.slice(0, 2)).toEqual(['window.show', 'window.set_focus']);

  // A command the core does not have yet is reported, never faked.
  await page.getByRole('button', { name: 'Create new vault' }).click();
  await page.getByLabel('Password', { exact: true }).fill('long-enough-password');
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('button', { name: 'Custom phrase (3+ chars)' }).click();
  await page.getByLabel('Custom phrase').fill('blue heron');
  await page.getByRole('button', { name: 'Set phrase' }).click();
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('button', { name: 'Continue' }).click(); // no duress password
  await page.getByText('could not generate a recovery phrase: Command wallet_generate_mnemonic not found').waitFor();
  expect(await page.getByRole('button', { name: 'Show seed' }).isDisabled()).toBe(true);
  await context.close();
});
