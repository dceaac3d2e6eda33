// The layer rule of the host's sources, over their includes: a folder of src/ includes its own
// headers and those of lower layers only, never a sibling's or a higher one's; shell/ includes
// nothing of src/. Prints every arrow that breaks it and exits 1.
//
//   node check_layers.mjs [repository root]
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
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

const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '../..'));
const src = join(root, 'src');

function sources(folder) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && /\.(h|cpp)$/.test(entry.name))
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

const faults = [];
const fault = (file, line, text) => faults.push(`${relative(root, file)}:${line}: ${text}`);

for (const file of sources(src)) {
  const parts = relative(src, file).split('/');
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

for (const file of sources(join(root, 'shell'))) {
  for (const { header, line } of includes(file)) {
    if (header.split('/')[0] in kLayers || header.includes('src/')) {
      fault(file, line, `the shell may not include the host's ${header}`);
    }
  }
}

if (faults.length > 0) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log('layer rule holds');
