// The gate's PIN form in Chromium against --serve: wrong PINs in a row make the core refuse the
// next tries for a while, the form says how long in French and counts it down, takes no text
// meanwhile, and the core refuses even the right PIN until the wait has run out.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectErrors, launchBrowser, shootSizes, startServe, stopServe } from './harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'tunegrove-gate-'));
let server;
let context;
let page;
let pageErrors;
const nbsp = '\u00a0';
const waitText = (secs) => `Trop d’essais. Réessaie dans ${secs}${nbsp}s.`;
const lea = { id: 'u_lea_pin', name: 'Léa', color: '#5EC4B0', avatarUrl: null, createdAt: 1, lastUsedAt: 10 };

before(async () => {
  let address;
  ({ server, address } = await startServe(process.env.TUNEGROVE_BINARY, root));
  let aborted;
  ({ context, page, aborted } = await launchBrowser(join(root, 'chromium')));
  ({ pageErrors } = collectErrors(page, (url) => aborted.has(url)));
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(address);
  await page.evaluate(async (user) => {
    await window.__TUNEGROVE__.invoke('db_upsert_user', { user });
    await window.__TUNEGROVE__.invoke('local_auth_set_password', { userId: user.id, password: 'secret42', currentPassword: null });
  }, lea);
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopServe(server);
  rmSync(root, { recursive: true, force: true });
});

/** The boxes of the refusal, the field and the buttons overlap nowhere and lie inside the window. */
async function laidOutApart() {
  return page.evaluate(() => {
    const boxes = ['.gate-pin .error-line', '.gate-pin .field', ...[...document.querySelectorAll('.gate-pin-actions button')].map((_, i) => `.gate-pin-actions button:nth-child(${i + 1})`)]
      .map((selector) => document.querySelector(selector).getBoundingClientRect());
    const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
    const shown = boxes.every((b) => b.width > 0 && b.left >= 0 && b.top >= 0 && b.right <= innerWidth && b.bottom <= innerHeight);
    return shown && boxes.every((a, i) => boxes.every((b, j) => i === j || apart(a, b)));
  });
}

describe('the gate after wrong PINs', () => {
  it('says the wait in French, counts it down and takes no PIN meanwhile', async () => {
    await page.getByRole('button', { name: /Léa/ }).click();
    const field = page.getByLabel('PIN / mot de passe pour Léa');
    const validate = page.getByRole('button', { name: 'Valider' });
    const alert = page.getByRole('alert');
    for (let i = 1; i <= 4; i++) {
      await field.fill(`mauvais${i}`);
      await validate.click();
      await page.waitForFunction((n) => document.querySelector('.gate-pin input')?.value === '' && n, i);
      assert.equal(await alert.textContent(), 'PIN / mot de passe incorrect.', `try ${i}`);
    }
    await field.fill('mauvais5');
    await validate.click();
    await page.getByText(waitText(30)).waitFor();

    // The right PIN cannot be sent from the form, nor does the core take it through the bridge.
    await field.fill('secret42');
    assert.equal(await validate.isDisabled(), true);
    const refused = await page.evaluate((id) => window.__TUNEGROVE__.invoke('local_auth_verify', { userId: id, password: 'secret42' }).then(String, String), lea.id);
    assert.match(refused, /^Trop d’essais\. Réessaie dans (30|29|28)\u00a0s\.$/);

    // The count goes down a second at a time.
    await page.waitForFunction((text) => document.querySelector('.gate-pin [role=alert]')?.textContent === text, waitText(28));
    assert.equal(await validate.isDisabled(), true);
    assert.equal(await page.locator('.app-frame').getAttribute('data-session'), 'locked');

    for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
      await page.setViewportSize(size);
      await page.waitForTimeout(300);
      assert.equal(await laidOutApart(), true, `${size.width}×${size.height}`);
    }
    await shootSizes(page, 'gate-pin-wait', { fullPage: false });
    assert.deepEqual(pageErrors, []);
  });
});
