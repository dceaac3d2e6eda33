// The layer rules, checked over the sources:
// - src/: a folder includes its own headers and those of lower layers only, never a sibling's or
//   a higher one's; shell/ includes nothing of src/.
// - ui/: a folder imports its own files and those of lower folders only. Tests (*.test.ts[x])
//   and testing/ helpers may also import any folder's testing/ helpers and the stand-ins outside
//   ui/; code never imports a testing/ helper. ui/main.tsx is the root and imports anything.
// Prints every arrow that breaks a rule and exits 1.
//
//   node check_layers.mjs [repository root]
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

// Lower numbers are lower layers; folders of one layer do not include each other.
const kLayers = {
  base: 0,
  commands: 1,
  cache: 1,
  gif: 1,
  spell: 1,
  window: 1,
  update: 1,
  net: 2,
  media: 3,
  app: 4,
};

// The interface's folders, lowest first.
const kUiLayers = [
  'resources',
  'core',
  'media',
  'render',
  'voice',
  'navigation',
  'drive',
  'chat',
  'settings',
  'app',
];
// Files of ui/'s top folder that are code: the root, above every folder.
const kUiRoots = ['main.tsx'];
// Folders of ui/ that are not the interface: end-to-end suites and their pages, build scripts.
const kUiOutside = ['e2e', 'scripts', 'public', 'dist', 'node_modules'];

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(process.argv[2] ?? join(here, '../..'));
const src = join(root, 'src');

const faults = [];
const fault = (file, line, text) => faults.push(`${relative(root, file)}:${line}: ${text}`);

function filesUnder(folder, pattern) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && pattern.test(entry.name))
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

function includes(file) {
  const found = [];
  readFileSync(file, 'utf8')
    .split('\n')
    .forEach((line, index) => {
      const match = /^\s*#\s*include\s*"([^"]+)"/.exec(line);
      if (match) found.push({ header: match[1], line: index + 1 });
    });
  return found;
}

for (const file of filesUnder(src, /\.(h|cpp)$/)) {
  const parts = relative(src, file).split(sep);
  const folder = parts.length > 1 ? parts[0] : null;
  if (!(folder in kLayers)) {
    fault(file, 1, 'sits outside the folders the layer rule knows');
    continue;
  }
  for (const { header, line } of includes(file)) {
    const target = header.split('/')[0];
    if (header.includes('/') && target in kLayers) {
      if (target !== folder && kLayers[target] >= kLayers[folder]) {
        fault(file, line, `${folder}/ may not include ${header}`);
      }
    } else if (header.startsWith('..')) {
      fault(file, line, `"${header}" climbs out of its folder; name the folder from src/`);
    } else if (existsSync(join(dirname(file), header))) {
      fault(file, line, `"${header}" should name its folder: "${folder}/${header}"`);
    }
  }
}

for (const file of filesUnder(join(root, 'shell'), /\.(h|cpp)$/)) {
  for (const { header, line } of includes(file)) {
    if (header.split('/')[0] in kLayers || header.includes('src/')) {
      fault(file, line, `the shell may not include the host's ${header}`);
    }
  }
}

// The interface's imports are read with TypeScript's own parser (the interface's copy), so type
// imports, re-exports, dynamic import() and test mocks count like any import.
function loadTypeScript() {
  try {
    return createRequire(join(here, '../../ui/package.json'))('typescript');
  } catch {
    console.error('the interface check needs TypeScript: run npm ci in ui/');
    process.exit(2);
  }
}

const ts = loadTypeScript();
const ui = join(root, 'ui');

/** Every module a source names: imports, re-exports, import(), import types, vi.mock and kin. */
function imports(file) {
  const text = readFileSync(file, 'utf8');
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
  const found = [];
  const add = (node) => {
    if (node && ts.isStringLiteralLike(node)) {
      found.push({
        spec: node.text,
        line: source.getLineAndCharacterOfPosition(node.getStart()).line + 1,
      });
    }
  };
  const visit = (node) => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) {
      add(node.moduleSpecifier);
    } else if (ts.isImportTypeNode(node)) {
      add(ts.isLiteralTypeNode(node.argument) ? node.argument.literal : undefined);
    } else if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const named =
        callee.kind === ts.SyntaxKind.ImportKeyword ||
        (ts.isIdentifier(callee) && callee.text === 'require') ||
        (ts.isPropertyAccessExpression(callee) &&
          ts.isIdentifier(callee.expression) &&
          callee.expression.text === 'vi' &&
          /^(doMock|mock|importActual|importMock)$/.test(callee.name.text));
      if (named) add(node.arguments[0]);
    } else if (
      ts.isNewExpression(node) &&
      ts.isIdentifier(node.expression) &&
      node.expression.text === 'URL' &&
      node.arguments?.[1]?.getText() === 'import.meta.url'
    ) {
      add(node.arguments[0]);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

const kExtensions = ['', '.ts', '.tsx', '.js', '.mjs', '/index.ts', '/index.tsx'];

/** The file a relative or root-absolute specifier names (its path when no file answers). */
function resolveSpec(from, spec) {
  const path = spec.split('?')[0];
  const base = path.startsWith('/') ? join(ui, path) : resolve(dirname(from), path);
  for (const ext of kExtensions) {
    const candidate = base + ext;
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return base;
}

/** Where a file of ui/ sits: its folder's layer, or null outside the interface's folders. */
function place(file) {
  const parts = relative(ui, file).split(sep);
  if (parts[0].startsWith('..')) return null;
  const test = /\.test\.tsx?$/.test(file) || parts.slice(0, -1).includes('testing');
  if (parts.length === 1) {
    return { folder: '(root)', layer: kUiRoots.includes(parts[0]) ? kUiLayers.length : -1, test };
  }
  return { folder: parts[0], layer: kUiLayers.indexOf(parts[0]), test };
}

const kCode = /\.(ts|tsx|js|mjs)$/;
const interfaceFiles = readdirSync(ui, { withFileTypes: true }).flatMap((entry) => {
  const path = join(ui, entry.name);
  if (entry.isDirectory()) return kUiOutside.includes(entry.name) ? [] : filesUnder(path, kCode);
  return /\.tsx?$/.test(entry.name) && !/\.(d|config)\.ts$/.test(entry.name) ? [path] : [];
});

for (const file of interfaceFiles) {
  const from = place(file);
  if (from.layer < 0) {
    fault(file, 1, 'sits outside the folders the layer rule knows');
    continue;
  }
  for (const { spec, line } of imports(file)) {
    if (!spec.startsWith('.') && !spec.startsWith('/')) continue; // a package
    const target = resolveSpec(file, spec);
    const to = place(target);
    const name = relative(ui, target).split(sep).join('/');
    if (to === null || to.layer < 0) {
      if (!from.test) fault(file, line, `${from.folder}/ may not import ${relative(root, target)}`);
    } else if (to.test && !from.test) {
      fault(file, line, `${from.folder}/ may not import the test helper ${name}`);
    } else if (to.folder !== from.folder && to.layer >= from.layer && !to.test) {
      fault(file, line, `${from.folder}/ may not import ${name} (a folder above it)`);
    }
  }
}

if (faults.length > 0) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log('layer rule holds');
