// The `media` scheme in the real program: a page plays WebM clips from a loopback stand-in of the
// Drive API through http://media.localhost, seeking; a clip that fits in the cached head plays
// again from the media cache after a restart with the stand-in stopped, and a clip whose frames
// lie past the head streams them from the stand-in in further ranges.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startStandIn } from '../server/server.js';
import { startHost } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const HEAD_BYTES = 3 * 1024 * 1024;
// A 4-second 160x120 clip of 57 KB, and one whose frames start past 3.2 MB (a reserved index
// space fills the front), so that playing it needs ranges beyond the cached head.
const clips = {
  '1ClipWebm_test-0': readFileSync(new URL('./fixtures/clip.webm', import.meta.url)),
  '1PaddedClip_test-1': readFileSync(new URL('./fixtures/padded-clip.webm', import.meta.url)),
};

// The stand-in (tests/server) with the clips as Alice's files; her access token reads them.
async function startDriveStandIn() {
  const standIn = await startStandIn();
  for (const [id, bytes] of Object.entries(clips)) {
    standIn.drive.addFile({
      id,
      owner: 'alice',
      name: `${id}.webm`,
      mimeType: 'video/webm',
      bytes,
    });
  }
  return {
    standIn,
    requests: standIn.drive.requests,
    url: standIn.url,
    token: standIn.directory.issueAccessToken('alice'),
  };
}

// Plays a clip in a video element, seeks near its end and reports what the page saw once the
// frame at the new position is there.
const playAndSeek = (id, token) => `(async () => {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  video.src = 'http://media.localhost/media?fileId=${id}&token=' + encodeURIComponent(${JSON.stringify(token)});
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

// Runs the program with its data in `data` and every Google host on `driveUrl`, so nothing
// leaves the machine, and plays the clip `id` in its page.
async function playInProgram(data, drive, id) {
  const driveUrl = drive.url;
  const host = await startHost(exe, {
    env: {
      XDG_DATA_HOME: data,
      KOLVANE_GOOGLE_API_URL: driveUrl,
      KOLVANE_DRIVE_IMAGE_URL: driveUrl,
      KOLVANE_DRIVE_WEB_URL: driveUrl,
      KOLVANE_DRIVE_CONTENT_URL: driveUrl,
    },
  });
  try {
    await host.connect();
    // A hidden window's media is held back by the web view; players are shown on screen.
    assert.equal((await host.invoke('plugin:window|show')).rejected, undefined);
    assertPlayed(await host.evaluate(playAndSeek(id, drive.token)));
    assert.match(host.stdout, new RegExp(`^\\[PROXY\\] Otrzymano żądanie dla pliku: ${id}$`, 'm'));
  } finally {
    await host.stop();
  }
}

test('a clip plays from the Drive stand-in with seeking, then from the cache', async () => {
  const id = '1ClipWebm_test-0';
  const data = mkdtempSync(join(tmpdir(), 'kolvane-media-'));
  const drive = await startDriveStandIn();
  const cache = join(data, 'Kolvane', 'data', 'media_cache');
  try {
    await playInProgram(data, drive, id);
    const fetched = drive.requests.filter((r) => r.id === id);
    assert.ok(fetched.length > 0, 'the stand-in was asked for the clip');
    assert.ok(
      fetched.every((r) => r.range?.startsWith('bytes=')),
      'the player asks for ranges',
    );
    assert.deepEqual(readdirSync(cache).sort(), [`${id}.head`, `${id}.meta`]);
    assert.ok(readFileSync(join(cache, `${id}.head`)).equals(clips[id]));
    assert.equal(readFileSync(join(cache, `${id}.meta`), 'utf8'), `video/webm|${clips[id].length}`);

    drive.standIn.drive.offline = true;
    const asked = drive.requests.length;
    await playInProgram(data, drive, id);
    assert.equal(drive.requests.length, asked);
  } finally {
    await drive.standIn.close();
    rmSync(data, { recursive: true, force: true });
  }
});

test('a clip whose frames lie past the head streams them in further ranges', async () => {
  const id = '1PaddedClip_test-1';
  const data = mkdtempSync(join(tmpdir(), 'kolvane-media-'));
  const drive = await startDriveStandIn();
  const cache = join(data, 'Kolvane', 'data', 'media_cache');
  try {
    await playInProgram(data, drive, id);
    const ranges = drive.requests.filter((r) => r.id === id).map((r) => r.range);
    assert.equal(ranges[0], `bytes=0-${HEAD_BYTES - 1}`);
    assert.ok(
      ranges.some((r) => Number(/^bytes=(\d+)-/.exec(r)?.[1]) >= HEAD_BYTES),
      `no range past the head in ${JSON.stringify(ranges)}`,
    );
    // Only the head is kept; parts past it are not cached.
    assert.deepEqual(readdirSync(cache).sort(), [`${id}.head`, `${id}.meta`]);
    assert.ok(readFileSync(join(cache, `${id}.head`)).equals(clips[id].subarray(0, HEAD_BYTES)));
  } finally {
    await drive.standIn.close();
    rmSync(data, { recursive: true, force: true });
  }
});
