// The `media` scheme in the real program: a page plays a WebM clip from a loopback stand-in of
// the Drive API through http://media.localhost, seeking; then, after a restart with the stand-in
// stopped, plays it again from the media cache.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startHost } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const clip = readFileSync(new URL('./fixtures/clip.webm', import.meta.url));
const FILE_ID = '1ClipWebm_test-0';
const TOKEN = 'ya29.test-token';

// Serves the clip at the Drive API's download path to the right token, honouring ranges.
function startDriveStandIn() {
  const requests = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push({ path: url.pathname, range: req.headers.range ?? null });
    if (url.pathname !== `/drive/v3/files/${FILE_ID}` || url.searchParams.get('alt') !== 'media') {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    if (req.headers.authorization !== `Bearer ${TOKEN}`) {
      res.writeHead(401, { 'Content-Type': 'application/json' }).end('{}');
      return;
    }
    const match = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    if (!match) {
      res.writeHead(200, { 'Content-Type': 'video/webm', 'Content-Length': clip.length });
      res.end(clip);
      return;
    }
    const start = Number(match[1]);
    const end = Math.min(match[2] ? Number(match[2]) : clip.length - 1, clip.length - 1);
    res.writeHead(206, {
      'Content-Type': 'video/webm',
      'Content-Range': `bytes ${start}-${end}/${clip.length}`,
      'Content-Length': end - start + 1,
    });
    res.end(clip.subarray(start, end + 1));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, requests, url: `http://127.0.0.1:${server.address().port}` }),
    );
  });
}

// Plays the clip in a video element, seeks near its end and reports what the page saw once the
// frame at the new position is there.
const PLAY_AND_SEEK = `(async () => {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  video.src = 'http://media.localhost/media?fileId=${FILE_ID}&token=' + encodeURIComponent(${JSON.stringify(TOKEN)});
  document.body.appendChild(video);
  const event = (name) => new Promise((resolve, reject) => {
    video.addEventListener(name, resolve, { once: true });
    video.addEventListener('error', () => reject(new Error('media error ' + video.error?.code)), { once: true });
  });
  await event('loadedmetadata');
  await video.play();
  const seeked = event('seeked');
  video.currentTime = 3.2;
  await seeked;
  if (video.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) await event('canplay');
  const result = {
    duration: video.duration,
    time: video.currentTime,
    width: video.videoWidth,
    ready: video.readyState,
  };
  video.remove();
  return result;
})()`;

function assertPlayed(outcome) {
  assert.ok(outcome.value, `the clip did not play: ${JSON.stringify(outcome)}`);
  const { duration, time, width, ready } = outcome.value;
  assert.ok(Math.abs(duration - 4) < 0.1, `duration ${duration}`);
  assert.ok(time >= 3.2, `position after the seek ${time}`);
  assert.equal(width, 160);
  assert.ok(ready >= 2, `no frame at the new position (ready state ${ready})`);
}

test('a clip plays from the Drive stand-in with seeking, then from the cache', async () => {
  const data = mkdtempSync(join(tmpdir(), 'kolvane-media-'));
  const drive = await startDriveStandIn();
  // Every Google host points at the stand-in, so nothing leaves the machine.
  const env = {
    XDG_DATA_HOME: data,
    KOLVANE_GOOGLE_API_URL: drive.url,
    KOLVANE_DRIVE_IMAGE_URL: drive.url,
    KOLVANE_DRIVE_WEB_URL: drive.url,
    KOLVANE_DRIVE_CONTENT_URL: drive.url,
  };
  const cache = join(data, 'Kolvane', 'data', 'media_cache');
  try {
    let host = await startHost(exe, { env });
    try {
      await host.connect();
      assertPlayed(await host.evaluate(PLAY_AND_SEEK));
      assert.match(
        host.stdout,
        new RegExp(`^\\[PROXY\\] Otrzymano żądanie dla pliku: ${FILE_ID}$`, 'm'),
      );
    } finally {
      await host.stop();
    }
    const fetched = drive.requests.filter((r) => r.path.endsWith(FILE_ID));
    assert.ok(fetched.length > 0, 'the stand-in was asked for the clip');
    assert.ok(
      fetched.every((r) => r.range?.startsWith('bytes=')),
      'the player asks for ranges',
    );
    assert.deepEqual(readdirSync(cache).sort(), [`${FILE_ID}.head`, `${FILE_ID}.meta`]);
    assert.ok(readFileSync(join(cache, `${FILE_ID}.head`)).equals(clip));
    assert.equal(readFileSync(join(cache, `${FILE_ID}.meta`), 'utf8'), `video/webm|${clip.length}`);

    await new Promise((resolve) => drive.server.close(resolve));
    const asked = drive.requests.length;
    host = await startHost(exe, { env });
    try {
      await host.connect();
      assertPlayed(await host.evaluate(PLAY_AND_SEEK));
    } finally {
      await host.stop();
    }
    assert.equal(drive.requests.length, asked);
  } finally {
    drive.server.close();
    rmSync(data, { recursive: true, force: true });
  }
});
