import { expect, test } from 'vitest';
import { DeviceSettingsSync } from './deviceSettings';
import type { DeviceValues } from './settingsRecords';

const DEFAULTS: DeviceValues = {
  micVolume: 100,
  playbackVolume: 100,
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: true,
  isAutoSensitivity: true,
  sensitivityThreshold: -50,
};

function device() {
  const sent: string[] = [];
  const sync = new DeviceSettingsSync({
    get: (id) => sent.push(`get ${id}`),
    save: (id, s) => sent.push(`save ${id} ${s.micVolume}`),
  });
  return { sent, sync };
}

test('nothing is saved until the device record has been read; then every change is', () => {
  const { sent, sync } = device();
  sync.changed({ ...DEFAULTS, micVolume: 10 }, DEFAULTS);
  sync.target('', 'pc');
  sync.target('alice', null);
  expect(sent).toEqual([]);
  sync.target('alice', 'pc');
  expect(sent).toEqual(['get pc']);
  expect(sync.receive({ micVolume: 80, echoCancellation: 'no' })).toEqual({ micVolume: 80 });
  sync.settled({ ...DEFAULTS, micVolume: 80 });
  sync.changed({ ...DEFAULTS, micVolume: 80 }, DEFAULTS);
  sync.changed({ ...DEFAULTS, micVolume: 81 }, { ...DEFAULTS, micVolume: 80 });
  sync.changed({ ...DEFAULTS, micVolume: 82 }, { ...DEFAULTS, micVolume: 81 });
  expect(sent).toEqual(['get pc', 'save pc 81', 'save pc 82']);
});

test('another user or device id asks again and waits for its own record', () => {
  const { sent, sync } = device();
  sync.target('alice', 'pc');
  sync.settled(DEFAULTS);
  sync.target('alice', 'pc');
  sync.target('alice', 'laptop');
  sync.changed({ ...DEFAULTS, playbackVolume: 50 }, DEFAULTS);
  expect(sent).toEqual(['get pc', 'get laptop']);
});
