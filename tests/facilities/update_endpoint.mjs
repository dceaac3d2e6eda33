// A loopback update endpoint and throw-away minisign keys, for the tests of signed updates.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { createServer } from 'node:http';
import { listenOnLoopback } from '../shell/host_process.mjs';

/** A new Ed25519 key pair; `setting` is the public key file in base64, as the build takes it. */
export function keyPair() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const id = randomBytes(8);
  const file = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), id, raw]).toString('base64')}\n`;
  return { privateKey, id, setting: Buffer.from(file).toString('base64') };
}

// The minisign signature file of `data`, base64-encoded as update endpoints carry it.
export function signature(
  key,
  data,
  { id = key.id, comment = 'timestamp:1 file:kolvane', tamper } = {},
) {
  const digest = createHash('blake2b512').update(data).digest();
  const sig = sign(null, digest, key.privateKey);
  const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), key.privateKey);
  const shownComment = tamper === 'comment' ? `${comment} (changed)` : comment;
  const text =
    'untrusted comment: signature from minisign secret key\n' +
    `${Buffer.concat([Buffer.from('ED'), id, sig]).toString('base64')}\n` +
    `trusted comment: ${shownComment}\n${global.toString('base64')}\n`;
  return Buffer.from(text).toString('base64');
}

/**
 * Serves `/update` (the JSON `state.answer`, or `state.status` when not 200) and `/package`
 * (`state.package`); every request path is logged in `state.requests`.
 */
export async function endpoint() {
  const state = { answer: null, status: 200, package: Buffer.alloc(0), requests: [] };
  const server = createServer((req, res) => {
    state.requests.push(req.url);
    if (req.url === '/update') {
      if (state.status !== 200) return res.writeHead(state.status).end();
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(state.answer));
    }
    if (req.url === '/package') {
      res.writeHead(200, { 'Content-Length': state.package.length });
      return res.end(state.package);
    }
    res.writeHead(404).end();
  });
  return { state, server, base: await listenOnLoopback(server) };
}
