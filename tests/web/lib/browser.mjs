// Debian's Chromium driven by playwright-core, as every browser test of the
// phone viewer starts it. The package downloads no browser: the system's
// Chromium is named by its path, and a missing one fails the test (CI has it).
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

export const CHROMIUM_PATH = process.env.TARNIS_CHROMIUM || '/usr/bin/chromium';

// Quiet, reproducible runs: no GPU process, no QUIC, no first-run pages and
// no background traffic of the browser's own. Playwright adds --no-sandbox
// (needed as root) and gives every launch a fresh temporary profile.
export const CHROMIUM_ARGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function launch(options = {}) {
  if (!existsSync(CHROMIUM_PATH)) {
    throw new Error(`Chromium is missing at ${CHROMIUM_PATH}: install the Debian package chromium (scripts/setup does)`);
  }
  const { args = [], ...rest } = options;
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
    ...rest,
  });
}

// A phone: touch, device pixel ratio 2, 390 × 844 CSS pixels.
export const PHONE = {
  viewport: { width: 390, height: 844 },
  deviceScaleFactor: 2,
  hasTouch: true,
  isMobile: true,
};
