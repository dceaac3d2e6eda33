// Stand-ins for Google sign-in: the OAuth authorization page (pick a test account), the
// product's sign-in redirect page (hands the answer to the desktop program's deep link), the
// authorization-code exchange, ID tokens for the browser sign-in button, and that button's script.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { escapeHtml, readForm, sendHtml, sendJson, sendText } from './http.js';

export const AUTHORIZE_PATH = '/o/oauth2/v2/auth';
export const REDIRECT_PATH = '/login';
const CODE_TTL_MS = 5 * 60 * 1000;
const ID_TOKEN_TTL_S = 60 * 60;

const b64url = (value) => Buffer.from(value).toString('base64url');

export class GoogleStandIn {
  constructor({ directory, clientId, deepLinkScheme, redirectUris = [] }) {
    this.directory = directory;
    this.clientId = clientId;
    this.deepLinkScheme = deepLinkScheme;
    this.extraRedirectUris = redirectUris;
    this.secret = randomBytes(32);
    this.codes = new Map(); // code -> { sub, redirectUri, expires }
  }

  install(app) {
    app.route('GET', AUTHORIZE_PATH, (req, res, url) => this.authorizePage(res, url, app.origin));
    app.route('POST', `${AUTHORIZE_PATH}/approve`, async (req, res) =>
      this.approve(res, await readForm(req), app.origin),
    );
    app.route('GET', REDIRECT_PATH, (req, res) => this.redirectPage(res));
    app.route('GET', '/gsi/client', (req, res) => this.gsiScript(res, app.origin));
    app.route('GET', '/gsi/accounts', (req, res) =>
      sendJson(
        res,
        200,
        [...this.directory.accounts.values()].map(({ sub, name, email }) => ({
          sub,
          name,
          email,
        })),
      ),
    );
    app.route('POST', '/gsi/credential', async (req, res) => {
      const form = await readForm(req);
      const account = this.directory.accounts.get(form.get('sub') ?? '');
      if (form.get('client_id') !== this.clientId || !account)
        return sendJson(res, 400, { error: 'invalid_request' });
      sendJson(res, 200, {
        credential: this.issueIdToken(account, app.origin),
      });
    });
  }

  redirectUriAllowed(uri, origin) {
    const own = new URL(REDIRECT_PATH, origin);
    const loopbackForms = [own.href, own.href.replace('//localhost:', '//127.0.0.1:')];
    return loopbackForms.includes(uri) || this.extraRedirectUris.includes(uri);
  }

  /** Checks the authorization request the way the provider does, or answers its error. */
  checkRequest(params, origin) {
    if (params.get('client_id') !== this.clientId) return 'invalid_client';
    if (!this.redirectUriAllowed(params.get('redirect_uri') ?? '', origin))
      return 'redirect_uri_mismatch';
    if (params.get('response_type') !== 'code') return 'unsupported_response_type';
    if (!(params.get('scope') ?? '').split(' ').includes('openid')) return 'invalid_scope';
    return null;
  }

  authorizePage(res, url, origin) {
    const error = this.checkRequest(url.searchParams, origin);
    if (error) return sendText(res, 400, `Error 400: ${error}`);
    const hidden = [...url.searchParams]
      .map(([k, v]) => `<input type="hidden" name="${escapeHtml(k)}" value="${escapeHtml(v)}">`)
      .join('');
    const buttons = [...this.directory.accounts.values()]
      .map(
        (a) =>
          `<button type="submit" name="account" value="${escapeHtml(a.sub)}" data-username="${escapeHtml(a.username)}">` +
          `${escapeHtml(a.name)} &lt;${escapeHtml(a.email)}&gt;</button>`,
      )
      .join('<br>');
    sendHtml(
      res,
      200,
      `<!doctype html><meta charset="utf-8"><title>Sign in (stand-in)</title>` +
        `<h1>Choose an account</h1><p>Local stand-in for the Google sign-in page.</p>` +
        `<form method="post" action="${AUTHORIZE_PATH}/approve">${hidden}${buttons}</form>`,
    );
  }

  approve(res, form, origin) {
    const error = this.checkRequest(form, origin);
    const account = this.directory.accounts.get(form.get('account') ?? '');
    if (error || !account) return sendText(res, 400, `Error 400: ${error ?? 'invalid_account'}`);
    const code = `4/${randomBytes(24).toString('base64url')}`;
    const redirectUri = form.get('redirect_uri');
    this.codes.set(code, {
      sub: account.sub,
      redirectUri,
      expires: Date.now() + CODE_TTL_MS,
    });
    const target = new URL(redirectUri);
    target.searchParams.set('code', code);
    if (form.has('state')) target.searchParams.set('state', form.get('state'));
    res.writeHead(302, { Location: target.toString() });
    res.end();
  }

  /** The product's sign-in redirect page: passes code and state on, unchanged, to the program. */
  redirectPage(res) {
    const scheme = JSON.stringify(`${this.deepLinkScheme}://auth`);
    sendHtml(
      res,
      200,
      `<!doctype html><meta charset="utf-8"><title>Kolvane</title>` +
        `<p>Signing in to Kolvane… <a id="open-app">Open Kolvane</a></p>` +
        `<script>const link = ${scheme} + location.search;` +
        `document.getElementById('open-app').href = link; location.href = link;</script>`,
    );
  }

  /** Trades an authorization code for the account it was issued to; each code works once. */
  exchangeCode(code, redirectUri) {
    const entry = typeof code === 'string' ? this.codes.get(code) : undefined;
    if (!entry) return { error: 'invalid_grant' };
    this.codes.delete(code);
    if (entry.expires < Date.now()) return { error: 'invalid_grant' };
    if (entry.redirectUri !== redirectUri) return { error: 'redirect_uri_mismatch' };
    return { account: this.directory.accounts.get(entry.sub) };
  }

  sign(data) {
    return createHmac('sha256', this.secret).update(data).digest();
  }

  issueIdToken(account, origin) {
    const now = Math.floor(Date.now() / 1000);
    const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const body = b64url(
      JSON.stringify({
        iss: origin,
        aud: this.clientId,
        sub: account.sub,
        email: account.email,
        name: account.name,
        iat: now,
        exp: now + ID_TOKEN_TTL_S,
      }),
    );
    return `${head}.${body}.${this.sign(`${head}.${body}`).toString('base64url')}`;
  }

  /** The account of a valid ID token issued by this stand-in for our client id, or null. */
  verifyIdToken(credential) {
    if (typeof credential !== 'string') return null;
    const parts = credential.split('.');
    if (parts.length !== 3) return null;
    const given = Buffer.from(parts[2], 'base64url');
    const expected = this.sign(`${parts[0]}.${parts[1]}`);
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
    let claims;
    try {
      claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    } catch {
      return null;
    }
    if (claims.aud !== this.clientId || !(claims.exp > Date.now() / 1000)) return null;
    return this.directory.accounts.get(claims.sub) ?? null;
  }

  /** A small stand-in of the provider's browser sign-in library: one account picker and button. */
  gsiScript(res, origin) {
    const js = `(() => {
  const origin = ${JSON.stringify(origin)};
  let config = null;
  const id = {
    initialize(c) { config = c; },
    prompt() {},
    cancel() {},
    disableAutoSelect() {},
    async renderButton(parent) {
      const select = document.createElement('select');
      select.className = 'gsi-standin-account';
      const accounts = await (await fetch(origin + '/gsi/accounts')).json();
      for (const a of accounts) {
        const o = document.createElement('option');
        o.value = a.sub;
        o.textContent = a.name + ' <' + a.email + '>';
        select.append(o);
      }
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'gsi-standin-button';
      button.textContent = 'Sign in with Google (stand-in)';
      button.onclick = async () => {
        const body = new URLSearchParams({ client_id: config.client_id, sub: select.value });
        const r = await fetch(origin + '/gsi/credential', { method: 'POST', body });
        const { credential } = await r.json();
        if (credential) config.callback({ credential, select_by: 'btn' });
      };
      parent.replaceChildren(select, button);
    },
  };
  window.google = Object.assign(window.google || {}, { accounts: { id } });
})();
`;
    res.writeHead(200, {
      'Content-Type': 'text/javascript; charset=utf-8',
      'Cache-Control': 'no-store',
    });
    res.end(js);
  }
}
