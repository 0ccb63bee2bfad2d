// One run of the real binary's --serve form with Debian's Chromium on its page, shared by the
// browser suites: nothing leaves 127.0.0.1, console errors and page errors are collected.

import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

function startServer(root) {
  return new Promise((resolve, reject) => {
    const server = spawn(process.env.TUNEGROVE_BINARY, ['--serve'], {
      env: {
        ...process.env,
        HOME: root,
        XDG_DATA_HOME: join(root, 'data'),
        TUNEGROVE_SERVE_TEST_HOOKS: '1',
        ASAN_OPTIONS: 'detect_leaks=0',
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    server.once('error', reject);
    server.once('exit', (code) => reject(new Error(`server ended early (${code})`)));
    createInterface({ input: server.stdout }).once('line', (line) => {
      const match = /^Tunegrove: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/.exec(line);
      if (match) resolve({ server, address: match[1] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
}

/** Starts the binary with its data under `root` and opens Chromium (profile in `root`) on nothing yet. */
export async function openServe(root) {
  const { server, address } = await startServer(root);
  const context = await chromium.launchPersistentContext(join(root, 'chromium'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
  const aborted = new Set();
  // Nothing leaves 127.0.0.1: the web fonts and any other outside address are cut here.
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    aborted.add(route.request().url());
    return route.abort();
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleErrors = [];
  const pageErrors = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const source = message.location().url;
    if (message.text().startsWith('Failed to load resource') && (aborted.has(source) || !source.startsWith('http://127.0.0.1')))
      return;
    consoleErrors.push(`${message.text()} (${source})`);
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));

  /** Runs `body` in the page (as an async function) and hands back its value. */
  const inPage = (body, arg) => page.evaluate(body, arg);
  const post = (path, body) =>
    inPage(
      ([path, body]) =>
        fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then(
          (r) => r.json(),
        ),
      [path, body],
    );

  async function close() {
    await context.close();
    if (server.exitCode === null) {
      server.removeAllListeners('exit');
      const ended = new Promise((resolve) => server.once('exit', resolve));
      server.kill('SIGTERM');
      await ended;
    }
  }

  return { address, context, page, consoleErrors, pageErrors, inPage, post, close };
}
