// Debian's Chromium under playwright-core, headless, with a fresh profile; never a downloaded
// browser.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.KOLVANE_CHROMIUM ?? '/usr/bin/chromium';

/**
 * How long a page load may take. The test run loads every core, and a load that finishes early
 * costs nothing, so the bound only stops a page that never comes.
 */
export const LOAD_MS = 120000;

/** The switches the tests' Chromium gets. */
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function openChromium(options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'kolvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  context.setDefaultNavigationTimeout(LOAD_MS);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A browser whose `newContext()` gives each client its own storage (several users at once).
 * `options.args` are added to the common switches.
 */
export async function openChromiumBrowser({ args = [], ...options } = {}) {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
    ...options,
  });
  // Every context (also those `newPage` makes) gets the page-load bound.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (contextOptions) => {
    const context = await newContext(contextOptions);
    context.setDefaultNavigationTimeout(LOAD_MS);
    return context;
  };
  return browser;
}
