// The core's command table as `--list-commands` prints it, read from the test build's binary.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

export interface CoreCommand {
  name: string;
  keys: string[];
  /** The answer's type ("DbUser[]", "string?", "null") and the field keys of each record in it. */
  answer: { type: string; records: Record<string, string[]> };
}

export function coreCommands(): CoreCommand[] {
  const binary = process.env.TUNEGROVE_BINARY ?? resolve(__dirname, '../../../build/asan/tunegrove');
  if (!existsSync(binary)) throw new Error(`the core's binary is needed to read its command table: ${binary}`);
  const out = execFileSync(binary, ['--list-commands'], { env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } });
  return JSON.parse(out.toString()) as CoreCommand[];
}
