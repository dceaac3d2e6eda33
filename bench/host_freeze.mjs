// Whole-program figures of long host commands against the window, for each build given, each
// in fresh starts (rounds), signed in against the stand-in chat server: the page's longest gap
// between animation frames while a 10 MB, 100-frame GIF goes to compress_gif and back, and while
// suggestions are asked for many misspelt words; and how late a key typed 40 ms after the space
// that ends a word appears, after misspelt and after correct words. Each is measured cold (the
// first of its kind after the start: the dictionary and the codec not loaded yet) and warm (the
// rest), beside the same frame measure over idle seconds (what the machine's load alone gives),
// with the machine's load printed.
//
//   node bench/host_freeze.mjs [build/kolvane] [baseline kolvane ...]   (starts Xvfb of its own)
//
// A build whose bridge has no binary path gets the GIF as its interface sent it: a list of
// numbers built from the file's bytes.
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { noiseGif } from '../tests/shell/gif_writer.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import { scramble } from '../ui/e2e/harness.mjs';
import { median } from './process_tree.mjs';
import { machineLoad } from './sides.mjs';

const builds = (process.argv.length > 2 ? process.argv.slice(2) : ['build/kolvane']).map((p) =>
  resolve(p),
);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const GIF_RUNS = 3;
const KEY_AFTER_SPACE_MS = 40;
// Misspelt words, each with its correct form: suggestions for each take tens to hundreds of ms.
const WORDS = [
  ['zaangazowanie', 'zaangażowanie'],
  ['odpowiedzialnosc', 'odpowiedzialność'],
  ['konstantynopolitanczyk', 'konstantynopolitańczyk'],
  ['niezapomnianyhc', 'niezapomnianych'],
  ['najprawdopodobnej', 'najprawdopodobniej'],
  ['rzeczywiscie', 'rzeczywiście'],
  ['przedsiebiorstwo', 'przedsiębiorstwo'],
  ['wspolpraca', 'współpraca'],
  ['porozumeinie', 'porozumienie'],
  ['bezpieczenstwo', 'bezpieczeństwo'],
  ['wiadomsoc', 'wiadomość'],
  ['dziekuje', 'dziękuję'],
  ['pszyjaciel', 'przyjaciel'],
  ['zaluje', 'żałuję'],
  ['najbardziejniezwyklejszymiprzygodamiwszystkichpodrozniczek', 'podróżniczek'],
];

const gif = noiseGif({ width: 300, height: 300, frames: 100 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page's longest gap between animation frames while `action` (an expression giving a
// promise) runs, from the frame before it to the second frame after it. Each frame moves a box,
// as a spinner would: a frame that changes nothing would need no window to show it.
async function frameGap(host, action) {
  const got = await host.evaluate(`(async () => {
    const box = document.body.appendChild(document.createElement('div'));
    box.style.cssText = 'position:fixed;left:0;top:0;width:40px;height:40px;background:#e33;z-index:99999';
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let last = await frame();
    let longest = 0;
    let running = true;
    const tick = (t) => {
      longest = Math.max(longest, t - last);
      last = t;
      box.style.transform = 'translateX(' + Math.round(t / 4) % 200 + 'px)';
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const started = performance.now();
    const outcome = await (${action}).then((v) => v, (e) => 'failed: ' + e);
    const took = performance.now() - started;
    await frame();
    await frame();
    running = false;
    box.remove();
    return { longest, took, outcome };
  })()`);
  if (!got.value) throw new Error(JSON.stringify(got));
  return got.value;
}

const SHRINK = `(window.__KOLVANE__.invokeBytes
  ? window.__KOLVANE__.invokeBytes('compress_gif', {}, 'bytes', window.__gif)
  : window.__gif.arrayBuffer()
      .then((b) => window.__KOLVANE__.invoke('compress_gif', { bytes: Array.from(new Uint8Array(b)) }))
      .then((list) => new Uint8Array(list))
).then((bytes) => bytes.length ?? bytes.size)`;

async function signIn(host, standIn) {
  const deviceId = (await host.invoke('get_device_id')).value;
  const token = scramble(standIn.directory.issueSessionToken('alice'), deviceId);
  await host.evaluate(`(localStorage.setItem('device_id', ${JSON.stringify(deviceId)}),
    localStorage.setItem('app_username', 'alice'),
    localStorage.setItem('app_session_token', ${JSON.stringify(token)}),
    sessionStorage.setItem('kolv_auth_warning_shown_alice', 'true'),
    location.reload(), true)`);
  await host.waitFor('document.querySelector(".chat-input-area textarea") !== null', 60000);
}

async function key(host, name, code, keyCode, text) {
  await host.send('Input.dispatchKeyEvent', {
    type: 'keyDown',
    key: name,
    code,
    windowsVirtualKeyCode: keyCode,
    text,
  });
  await host.send('Input.dispatchKeyEvent', {
    type: 'keyUp',
    key: name,
    code,
    windowsVirtualKeyCode: keyCode,
  });
}

// How late "x" shows when typed 40 ms after the space that ends `word`: from sending the key to
// the frame after the composer took it, on the machine's clock.
async function keyDelay(host, word) {
  await host.evaluate(`(() => {
    const area = document.querySelector('.chat-input-area textarea');
    area.focus();
    area.select();
    window.__shown = null;
    return true;
  })()`);
  await key(host, 'Delete', 'Delete', 46);
  await host.send('Input.insertText', { text: `Ala ma ${word}` });
  await host.evaluate(`(() => {
    const area = document.querySelector('.chat-input-area textarea');
    const typed = () => {
      if (!area.value.endsWith('x')) return;
      area.removeEventListener('input', typed);
      requestAnimationFrame(() => (window.__shown = performance.timeOrigin + performance.now()));
    };
    area.addEventListener('input', typed);
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  })()`);
  const space = Date.now();
  await key(host, ' ', 'Space', 32, ' ');
  await sleep(Math.max(0, space + KEY_AFTER_SPACE_MS - Date.now()));
  const sent = Date.now();
  await key(host, 'x', 'KeyX', 88, 'x');
  const shown = await host.waitFor('window.__shown', 10000);
  // Let the correction land before the next word.
  await sleep(500);
  return shown - sent;
}

const stats = (xs) =>
  `median ${median(xs).toFixed(0)} ms, max ${Math.max(...xs).toFixed(0)} ms ` +
  `(${xs.map((x) => x.toFixed(0)).join(', ')})`;

/** One fresh start of `exe`: the figures of each measure, its first (cold) apart. */
async function round(exe) {
  const standIn = await startStandIn();
  const host = await startHost(exe, {
    env: { KOLVANE_CHAT_SERVER_URL: standIn.url, QTWEBENGINE_DISABLE_SANDBOX: '1' },
  });
  try {
    await host.connect();
    // The interface shows the window once it has started; animation frames need it shown.
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
    const binary = (await host.evaluate('typeof window.__KOLVANE__.invokeBytes')).value;
    const got = { binary: binary === 'function' };
    await signIn(host, standIn);

    // Keys after words: the first misspelt word is the first spelling the program does.
    got.misspelt = [];
    got.correct = [];
    for (const [bad, good] of WORDS) {
      got.misspelt.push(await keyDelay(host, bad));
      got.correct.push(await keyDelay(host, good));
    }

    got.idle = [];
    for (let i = 0; i < 3; i++) {
      got.idle.push(await frameGap(host, 'new Promise((r) => setTimeout(r, 2000))'));
    }

    // Suggestions: each word once, none asked before.
    got.spell = [];
    for (const [bad] of [...WORDS].reverse()) {
      const word = `${bad}x`;
      got.spell.push(
        await frameGap(
          host,
          `window.__KOLVANE__.invoke('get_spell_suggestions', { word: ${JSON.stringify(word)} })`,
        ),
      );
    }

    await host.evaluate(`(window.__gif = new Blob(
      [Uint8Array.from(atob(${JSON.stringify(gif.toString('base64'))}), (c) => c.charCodeAt(0))],
      { type: 'image/gif' }), true)`);
    got.shrink = [];
    for (let i = 0; i < GIF_RUNS; i++) got.shrink.push(await frameGap(host, SHRINK));
    return got;
  } finally {
    await host.stop();
    await standIn.close();
  }
}

const split = (rounds, key, pick) => ({
  cold: rounds.map((r) => pick(r[key][0])),
  warm: rounds.flatMap((r) => r[key].slice(1).map(pick)),
});
const line = (label, { cold, warm }) => `  ${label}: cold ${stats(cold)}; warm ${stats(warm)}`;

for (const exe of builds) {
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) rounds.push(await round(exe));
  console.log(
    `\n${exe} (bridge binary path: ${rounds[0].binary ? 'yes' : 'no'}), ${ROUNDS} fresh starts; ` +
      machineLoad(),
  );
  const gap = (x) => x.longest;
  const took = (x) => x.took;
  console.log(`  idle 2 s, longest frame gap: ${stats(rounds.flatMap((r) => r.idle.map(gap)))}`);
  console.log(
    line('compress_gif, 10 MB 100-frame GIF, longest frame gap', split(rounds, 'shrink', gap)),
  );
  console.log(line('compress_gif, call', split(rounds, 'shrink', took)));
  console.log(
    line(
      `get_spell_suggestions, ${WORDS.length} words, longest frame gap`,
      split(rounds, 'spell', gap),
    ),
  );
  console.log(line('get_spell_suggestions, call', split(rounds, 'spell', took)));
  const misspelt = split(rounds, 'misspelt', (x) => x);
  const correct = split(rounds, 'correct', (x) => x);
  console.log(line('key 40 ms after a misspelt word', misspelt));
  console.log(line('key 40 ms after a correct word', correct));
  console.log(
    `  ratio of warm medians, misspelt / correct: ${(median(misspelt.warm) / median(correct.warm)).toFixed(2)}`,
  );
}
console.log(`\n${machineLoad()}`);
