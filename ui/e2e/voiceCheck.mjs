// Helpers of the call checks: the page of the call hooks, a tone file for Chromium's fake
// microphone, what a page hears, and a recorder of the page's peer connections.
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { LOAD_MS, output, rootHostAnswers, startE2E, ui, until } from './harness.mjs';

const RATE = 48000;

/** Where the build of the page of the call hooks (ui/e2e/voicePage.html; never in dist) goes. */
export const voicePageFolder = join(output, 'ui-voice');

/**
 * The page of the call hooks: its folder and its path there. The test run builds it first (ctest
 * fixture voice_page); a check run alone builds it when it is missing.
 */
export function voicePage() {
  if (!existsSync(join(voicePageFolder, 'e2e/voicePage.html'))) {
    execFileSync(
      join(ui, 'node_modules/.bin/vite'),
      ['build', '--mode', 'voice', '--logLevel', 'warn'],
      { cwd: ui, stdio: 'inherit' },
    );
  }
  return { folder: voicePageFolder, path: '/e2e/voicePage.html' };
}

/**
 * A mono 16-bit WAV of `seconds` that repeats `toneMs` of a sine at `hz` and `silenceMs` of
 * silence, so a voice gate opens and closes on it (its analyser needs about a second of silence
 * to fall silent).
 */
export function writeToneFile(path, hz, { seconds = 4.8, toneMs = 1000, silenceMs = 1400 } = {}) {
  const samples = RATE * seconds;
  const data = Buffer.alloc(samples * 2);
  const period = ((toneMs + silenceMs) * RATE) / 1000;
  const on = (toneMs * RATE) / 1000;
  for (let i = 0; i < samples; i++) {
    const value = i % period < on ? Math.sin((2 * Math.PI * hz * i) / RATE) * 0.5 : 0;
    data.writeInt16LE(Math.round(value * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
  return path;
}

export const LOBBY = '000000000000000002';
/** Each user's tone, far enough apart to tell after Opus. */
export const TONES = { alice: 300, bob: 700, karolina: 1100 };

/**
 * Switches every browser of a call check gets: sound without a gesture (as the program's web view
 * has it) and peers on the loopback interface (a network namespace has no other).
 */
export const CALL_SWITCHES = [
  '--autoplay-policy=no-user-gesture-required',
  '--allow-loopback-in-peer-connection',
];

/** The stand-in (with a short reconnect grace) serving the page of the call hooks. */
export function startCallE2E(standInOptions = {}) {
  return startE2E({
    serve: voicePage().folder,
    standInOptions: { voice: { graceMs: 5000 }, ...standInOptions },
    launch: { args: CALL_SWITCHES },
  });
}

/**
 * A user signed in on the call page, in a browser of his own whose fake microphone plays his
 * tone (written into `folder`; `tone` for another device of his, say).
 */
export async function toneClient(e2e, user, folder, { tone = TONES[user] } = {}) {
  const wav = writeToneFile(join(folder, `${user}-${tone}.wav`), tone);
  const page = await e2e.client(user, {
    path: voicePage().path,
    browserArgs: fakeMicrophone(wav),
    initScripts: [[recordPeerConnections]],
  });
  await page.waitForFunction((u) => document.querySelector(`[data-username="${u}"]`), user, {
    timeout: LOAD_MS,
  });
  return page;
}

/**
 * A user signed in on the built interface (the real root, served by `e2e`), in a browser of his
 * own whose fake microphone plays his tone.
 */
export async function appToneClient(e2e, user, folder) {
  const wav = writeToneFile(join(folder, `${user}.wav`), TONES[user]);
  const page = await e2e.client(user, {
    browserArgs: fakeMicrophone(wav),
    initScripts: [[rootHostAnswers, 'E2:E2:E2:E2:E2:E2'], [recordPeerConnections]],
  });
  await page.locator('.app-container').waitFor({ timeout: LOAD_MS });
  return page;
}

/** The users in Lobby now, not counting those reconnecting. */
export function lobbyMembers(standIn) {
  return standIn.voice
    .participants(LOBBY)
    .filter((p) => !p.reconnecting)
    .map((p) => p.username)
    .sort();
}

/**
 * Waits until `listen()` (what a page hears: `dominantFrequencies` run in it) gives exactly
 * `tones` of those `known`; a time-out names what was heard last.
 */
export async function untilHears(listen, tones, what, ms = 20000, known = Object.values(TONES)) {
  let last;
  try {
    await until(
      async () => {
        last = await listen();
        return JSON.stringify(tonesHeard(last ?? [], known)) === JSON.stringify(tones);
      },
      ms,
      what,
    );
  } catch (error) {
    error.message += ` (last heard: ${JSON.stringify(last)})`;
    throw error;
  }
}

/** The tones of everyone in `TONES` but `user`, in order. */
export function othersTones(user) {
  return Object.entries(TONES)
    .filter(([u]) => u !== user)
    .map(([, tone]) => tone)
    .sort((a, b) => a - b);
}

/**
 * What the call checks of a set of pages wait for: `hears(user, tones)` until `pages[user]`
 * hears exactly `tones`.
 */
export function listeners(pages, ms) {
  return (user, tones, what = `${user} hears ${tones}`) =>
    untilHears(() => pages[user].evaluate(dominantFrequencies), tones, what, ms);
}

/** Chromium switches for a fake microphone that plays `wav`. */
export function fakeMicrophone(wav) {
  return [
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${wav}`,
  ];
}

/**
 * Init script: keeps every peer connection the page makes in `window.__pcs`, the data channels
 * its peers open to it in `window.__channels`, and every microphone capture in
 * `window.__captures`.
 */
export function recordPeerConnections() {
  const Original = window.RTCPeerConnection;
  window.__pcs = [];
  window.__channels = [];
  window.__captures = [];
  const capture = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    const stream = await capture(constraints);
    window.__captures.push(stream);
    return stream;
  };
  window.RTCPeerConnection = class extends Original {
    constructor(...args) {
      super(...args);
      window.__pcs.push(this);
      this.addEventListener('datachannel', (e) => window.__channels.push(e.channel));
    }
  };
}

/**
 * Page function: the channel column's props as the root hands them (the column's own controls
 * are another feature's and may not be built yet).
 */
export function channelColumnProps() {
  const el = document.querySelector('.channels-sidebar');
  const key = el && Object.keys(el).find((k) => k.startsWith('__reactFiber$'));
  let fiber = key && el[key];
  while (fiber && !fiber.memoizedProps?.onJoinVoiceChannel) fiber = fiber.return;
  return fiber?.memoizedProps;
}

/**
 * Page function: for every element playing a remote stream, the loudest frequency over 1.6 s and
 * its level in dB (peaks kept over the whole time, which is longer than a tone file's gaps).
 */
export async function dominantFrequencies() {
  const elements = [...document.querySelectorAll('audio')].filter((a) => a.srcObject);
  const context = new AudioContext();
  const measure = async (element) => {
    const analyser = context.createAnalyser();
    analyser.fftSize = 4096;
    context.createMediaStreamSource(element.srcObject).connect(analyser);
    const bins = new Float32Array(analyser.frequencyBinCount);
    const peak = new Float32Array(analyser.frequencyBinCount).fill(-Infinity);
    for (let n = 0; n < 40; n++) {
      await new Promise((r) => setTimeout(r, 40));
      analyser.getFloatFrequencyData(bins);
      for (let k = 0; k < bins.length; k++) peak[k] = Math.max(peak[k], bins[k]);
    }
    let best = 2;
    for (let k = 2; k < peak.length; k++) if (peak[k] > peak[best]) best = k;
    return { hz: Math.round((best * context.sampleRate) / analyser.fftSize), db: peak[best] };
  };
  const heard = await Promise.all(elements.map(measure));
  await context.close();
  return heard;
}

/** The tones among `heard` loud enough to count, each matched to the nearest of `tones`. */
export function tonesHeard(heard, tones, { minDb = -70, tolerance = 25 } = {}) {
  const out = [];
  for (const { hz, db } of heard) {
    if (db < minDb) continue;
    const tone = tones.find((t) => Math.abs(t - hz) <= tolerance);
    if (tone !== undefined) out.push(tone);
  }
  return out.sort((a, b) => a - b);
}

/** Page function: an offer of the page's web view as a call makes it (audio, the file channel). */
export async function ownOffer() {
  const pc = new RTCPeerConnection();
  const context = new AudioContext();
  const out = context.createMediaStreamDestination().stream;
  for (const track of out.getTracks()) pc.addTrack(track, out);
  pc.createDataChannel('fileTransfer');
  const { sdp } = await pc.createOffer();
  pc.close();
  await context.close();
  return sdp;
}

/**
 * Signalling a crafted client sends a call member (`target`), made from a real offer of the
 * member's web view (`offer`): junk, a description of `sections` audio sections within the
 * server's limit of 100,000 characters, one with a section of a kind no call has, broken lines,
 * answers and candidates that fit nothing, `count` of each kind
 * (the big offer `bigCount` times), as [kind, event, payload].
 */
export function junkSignalling(offer, { count = 250, bigCount = 5, sections = 875 } = {}) {
  const head = offer.split('m=audio')[0].replace(/a=group:BUNDLE[^\r]*\r\n/, '');
  const session = offer
    .split('\r\n')
    .filter((l) => /^a=(ice-ufrag|ice-pwd|fingerprint):/.test(l))
    .slice(0, 3)
    .map((l) => `${l}\r\n`)
    .join('');
  const section = (i) =>
    `m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:${i}\r\na=rtcp-mux\r\n` +
    'a=rtpmap:111 opus/48000/2\r\na=sendrecv\r\n';
  const big = head + session + Array.from({ length: sections }, (_, i) => section(i)).join('');
  if (big.length >= 100000) throw new Error(`the big offer is ${big.length} characters`);
  const offers = [
    ['junk offer', 'junk'],
    ['unknown section kind', offer.replace('m=application', 'm=ap:lication')],
    ['broken rtpmap', offer.replace(/a=rtpmap:111 [^\r]*/, 'a=rtpmap:x')],
    ['short ICE password', offer.replace(/a=ice-pwd:[^\r]*/g, 'a=ice-pwd:short')],
    ['mid twice', offer.replace('a=mid:1', 'a=mid:0')],
  ];
  const answer = offer.replace(/a=setup:actpass/g, 'a=setup:active');
  const kinds = [
    ...offers.map(([name, sdp]) => [name, 'offer', { sdp: { type: 'offer', sdp } }, count]),
    [`${sections} sections`, 'offer', { sdp: { type: 'offer', sdp: big } }, bigCount],
    ['junk answer', 'answer', { sdp: { type: 'answer', sdp: 'v=0\r\n' } }, count],
    [
      'broken answer',
      'answer',
      { sdp: { type: 'answer', sdp: answer.replace(/a=rtpmap:111 [^\r]*/, 'a=rtpmap:') } },
      count,
    ],
    [
      'junk candidate',
      'ice-candidate',
      { candidate: { candidate: 'candidate:x', sdpMid: '0' } },
      count,
    ],
  ];
  return kinds.flatMap(([name, event, payload, n]) =>
    Array.from({ length: n }, () => [name, event, payload]),
  );
}
