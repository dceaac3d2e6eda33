// The layer check on small trees: every arrow that breaks a rule is named, and the arrows the
// rules allow pass.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

const check = join(import.meta.dirname, 'check_layers.mjs');

// Lawful arrows of every kind; each case below adds one file to them.
const lawful = {
  'src/base/text.h': '',
  'src/net/http.cpp': '#include "base/text.h"\n',
  'shell/window.cpp': '#include <QWindow>\n',
  'ui/main.tsx': "import App from './app/App';\nimport './resources/styles.css';\n",
  'ui/vite.config.ts': "import { join } from 'node:path';\n",
  'ui/resources/styles.css': '',
  'ui/resources/keys.ts': 'export const key = 1;\n',
  'ui/core/toast.ts': "import { key } from '../resources/keys';\nexport const toast = key;\n",
  'ui/core/testing/fakeHost.ts': "export * from '../toast';\n",
  'ui/media/index.ts': "export { toast } from '../core/toast';\n",
  'ui/chat/list.tsx': "import { toast } from '../core/toast';\nexport const list = toast;\n",
  'ui/chat/list.test.tsx': [
    "import { list } from './list';",
    "import { fakeHost } from '../core/testing/fakeHost';",
    "import { startStandIn } from '../../tests/server/server.js';",
    "vi.mock('../media', () => ({}));",
  ].join('\n'),
  'ui/app/App.tsx': "import { list } from '../chat/list';\nexport default list;\n",
  'ui/e2e/page.tsx': "import App from '../app/App';\n",
};

function runOn(extra) {
  const root = mkdtempSync(join(tmpdir(), 'layers-'));
  try {
    for (const [path, text] of Object.entries({ ...lawful, ...extra })) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const run = spawnSync(process.execPath, [check, root], { encoding: 'utf8' });
    return { status: run.status, faults: run.stderr.trim() };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test('a tree of lawful arrows passes', () => {
  assert.deepEqual(runOn({}), { status: 0, faults: '' });
});

const refused = [
  // [why, file, text, the fault it must report]
  [
    'an import from a higher folder',
    'ui/core/load.ts',
    "import { list } from '../chat/list';",
    'ui/core/load.ts:1: core/ may not import chat/list.tsx (a folder above it)',
  ],
  [
    "a re-export through a higher folder's index",
    'ui/resources/more.ts',
    "\nexport { toast } from '../media';",
    'ui/resources/more.ts:2: resources/ may not import media/index.ts (a folder above it)',
  ],
  [
    'a type-only import',
    'ui/media/types.ts',
    "import type { list } from '../chat/list';",
    'ui/media/types.ts:1: media/ may not import chat/list.tsx (a folder above it)',
  ],
  [
    'a dynamic import()',
    'ui/chat/late.ts',
    "export const late = () => import('../app/App');",
    'ui/chat/late.ts:1: chat/ may not import app/App.tsx (a folder above it)',
  ],
  [
    'an import type inside a type',
    'ui/core/shape.ts',
    "export type List = typeof import('../chat/list');",
    'ui/core/shape.ts:1: core/ may not import chat/list.tsx (a folder above it)',
  ],
  [
    'a test reaching above its folder',
    'ui/core/toast.test.ts',
    "vi.mock('../app/App', () => ({}));",
    'ui/core/toast.test.ts:1: core/ may not import app/App.tsx (a folder above it)',
  ],
  [
    'code importing a test helper',
    'ui/chat/host.ts',
    "import { fakeHost } from '../core/testing/fakeHost';",
    'ui/chat/host.ts:1: chat/ may not import the test helper core/testing/fakeHost.ts',
  ],
  [
    'code reaching the stand-ins outside the interface',
    'ui/core/server.ts',
    "import '../../tests/server/server.js';",
    'ui/core/server.ts:1: core/ may not import tests/server/server.js',
  ],
  [
    'a page in the top folder',
    'ui/bench.tsx',
    "import App from './app/App';",
    'ui/bench.tsx:1: sits outside the folders the layer rule knows',
  ],
  [
    'a folder the order does not name',
    'ui/extras/more.ts',
    'export {};',
    'ui/extras/more.ts:1: sits outside the folders the layer rule knows',
  ],
  [
    "a host folder including a higher one's header",
    'src/base/clock.cpp',
    '#include "net/http.h"',
    'src/base/clock.cpp:1: base/ may not include net/http.h',
  ],
];

for (const [why, file, text, fault] of refused) {
  test(`refused: ${why}`, () => {
    assert.deepEqual(runOn({ [file]: text }), { status: 1, faults: fault });
  });
}

test('a commented-out or quoted import is no arrow', () => {
  const text = "// import { list } from '../chat/list';\nconst s = \"from '../app/App'\";\n";
  assert.deepEqual(runOn({ 'ui/core/notes.ts': text }), { status: 0, faults: '' });
});
