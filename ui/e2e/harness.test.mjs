// The shared set-up of the end-to-end files: a start that fails once fails only its own case,
// and a failed case leaves the next one a recovered state.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const harness = pathToFileURL(join(import.meta.dirname, 'harness.mjs')).href;

// A file whose set-up fails on its first try and whose third case fails; each case notes what
// the file's state was when it ran.
const FILE = `
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sharedSetUp } from '${harness}';

const seen = { tries: 0, undone: 0, recovered: 0, broken: false };
sharedSetUp(
  async () => {
    seen.tries++;
    if (seen.tries === 1) throw new Error('the first start fails');
  },
  {
    undo: async () => void seen.undone++,
    recover: async () => {
      seen.recovered++;
      seen.broken = false;
    },
  },
);

test('first', () => {});
test('second', () => assert.deepEqual(seen, { tries: 2, undone: 1, recovered: 0, broken: false }));
test('third', () => {
  seen.broken = true;
  throw new Error('a failed step');
});
test('fourth', () => assert.deepEqual(seen, { tries: 2, undone: 1, recovered: 1, broken: false }));
test('fifth', () => assert.equal(seen.recovered, 1));
`;

test('one failed start or case fails only its own case', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-harness-'));
  try {
    const file = join(folder, 'cases.test.mjs');
    writeFileSync(file, FILE);
    const results = {};
    // The nested run reports here, not to the runner that started this file.
    delete process.env.NODE_TEST_CONTEXT;
    for await (const event of run({ files: [file] })) {
      if ((event.type === 'test:pass' || event.type === 'test:fail') && event.data.name !== file) {
        results[event.data.name] = event.type === 'test:pass' ? 'pass' : 'fail';
      }
    }
    assert.deepEqual(results, {
      first: 'fail',
      second: 'pass',
      third: 'fail',
      fourth: 'pass',
      fifth: 'pass',
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
