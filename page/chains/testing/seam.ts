// The real core driven through its JSON-lines test seam (the executable VARNHOLM_SEAM names), on a
// private home of its own: one request a line in, one answer a line out, in order.
import { spawn } from 'node:child_process';
import type { ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export class SeamCore {
  private pending: ((line: string) => void)[] = [];

  private constructor(
    private child: ChildProcessWithoutNullStreams,
    private dir: string,
  ) {
    createInterface({ input: child.stdout }).on('line', (line) => this.pending.shift()?.(line));
  }

  /** Starts `seam` with its data, config and runtime folders in a new folder named after `name`. */
  static start(seam: string, name: string): SeamCore {
    const dir = mkdtempSync(join(tmpdir(), `varnholm-${name}-`));
    for (const sub of ['app', 'cfg', 'run']) mkdirSync(join(dir, sub), { mode: 0o700 });
    const child = spawn(seam, [], {
      env: { ...process.env, APPDATA: join(dir, 'app'), XDG_CONFIG_HOME: join(dir, 'cfg'), XDG_RUNTIME_DIR: join(dir, 'run') },
    });
    return new SeamCore(child, dir);
  }

  call(cmd: string, args?: object): Promise<any> {
    return new Promise((resolve, reject) => {
      this.pending.push((line) => {
        const answer = JSON.parse(line);
        if (answer.ok) resolve(answer.value);
        else reject(answer.error);
      });
      this.child.stdin.write(JSON.stringify({ cmd, payload: args ? { args } : {} }) + '\n');
    });
  }

  /** Ends the core and removes its folders. */
  stop(): void {
    this.child.stdin.end();
    this.child.kill();
    rmSync(this.dir, { recursive: true, force: true });
  }
}
