// Relay credentials for voice calls, in the short-lived form TURN servers accept (the user name
// carries the expiry, the password is an HMAC of it). No relay runs here: peers on one machine
// reach each other directly, so the list only has to be well formed.
import { createHmac, randomBytes } from 'node:crypto';
import { sendJson } from './http.js';

export const RELAY_PATH = '/api/turn-credentials';
const CREDENTIAL_TTL_S = 24 * 60 * 60;

/** `hooks.stalled` holding RELAY_PATH leaves every request open and unanswered. */
export function installRelay(app, hooks, { relayUrls = ['turn:127.0.0.1:3478'], answer } = {}) {
  const secret = randomBytes(32);
  app.route('GET', RELAY_PATH, (req, res) => {
    if (hooks.stalled.has(RELAY_PATH)) return;
    if (answer) return answer(req, res);
    const username = `${Math.floor(Date.now() / 1000) + CREDENTIAL_TTL_S}:kolvane`;
    const credential = createHmac('sha1', secret).update(username).digest('base64');
    sendJson(
      res,
      200,
      relayUrls.map((urls) => ({ urls, username, credential })),
    );
  });
}
