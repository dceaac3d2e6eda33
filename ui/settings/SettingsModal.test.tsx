import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { applyGlobalRoomUpdate } from '../core/messageEvents';
import type { ChatSocket } from '../core/socket';
import { appStore } from '../core/store';
import i18n from '../resources/i18n';
import { searchLanguages } from './languages';
import { SettingsModal, type SettingsModalProps } from './SettingsModal';
import { typedVolume } from './soundRules';
import type { UpdateStatus } from './updateStatus';

const initial = appStore.getState();
const S = 'settings.updates.status.';

afterEach(cleanup);
beforeAll(async () => {
  // These draw the whole window many times; a loaded machine makes that slow.
  vi.setConfig({ testTimeout: 20000 });
  await i18n.changeLanguage('en');
});
beforeEach(() => {
  appStore.setState({
    ...initial,
    isSettingsOpen: true,
    activeSettingsTab: 'moje-konto',
    username: 'alice',
    myId: '',
    nickname: 'Alice',
    language: 'en',
  });
});
afterEach(async () => {
  await i18n.changeLanguage('en');
});

function setup(overrides: Partial<SettingsModalProps> = {}) {
  const sent: unknown[][] = [];
  const calls: Record<string, unknown[][]> = {};
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      (calls[name] ??= []).push(args);
    };
  const props: SettingsModalProps = {
    socket: { emit: (...a: unknown[]) => sent.push(a) } as unknown as ChatSocket,
    toggleAutostart: record('toggleAutostart'),
    toggleMinToTray: record('toggleMinToTray'),
    toggleStartMinimized: record('toggleStartMinimized'),
    handleCheckUpdate: record('handleCheckUpdate'),
    updateStatus: null,
    setIsLogoutModalOpen: record('setIsLogoutModalOpen'),
    animateChatGifs: true,
    setAnimateChatGifs: record('setAnimateChatGifs'),
    animateGuildGifs: false,
    setAnimateGuildGifs: record('setAnimateGuildGifs'),
    availableInputs: [{ deviceId: 'a1b2c3d4', label: '' }],
    availableOutputs: [{ deviceId: 'default', label: 'Default' }],
    isMicTesting: false,
    startMicTest: record('startMicTest'),
    stopMicTest: record('stopMicTest'),
    micTestLevel: 0,
    currentMicLevelDb: -100,
    ...overrides,
  };
  const view = render(<SettingsModal {...props} />);
  const rerender = (more: Partial<SettingsModalProps>) =>
    view.rerender(<SettingsModal {...props} {...more} />);
  return { sent, calls, view, rerender };
}

const openTab = (id: string) => act(() => appStore.getState().setActiveSettingsTab(id));

describe('window', () => {
  test('closed draws nothing; the overlay, ✕ and Escape close it, the panel does not', () => {
    appStore.setState({ isSettingsOpen: false });
    const { view } = setup();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(view.container.innerHTML).toBe('');
    act(() => appStore.getState().setIsSettingsOpen(true));
    fireEvent.click(view.container.querySelector('.settings-modal')!);
    expect(appStore.getState().isSettingsOpen).toBe(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(appStore.getState().isSettingsOpen).toBe(false);
    act(() => appStore.getState().setIsSettingsOpen(true));
    fireEvent.click(view.container.querySelector('.settings-overlay')!);
    expect(appStore.getState().isSettingsOpen).toBe(false);
    act(() => appStore.getState().setIsSettingsOpen(true));
    fireEvent.click(screen.getByLabelText('close'));
    expect(appStore.getState().isSettingsOpen).toBe(false);
  });

  test('log out opens the confirmation and leaves the tab; tabs switch and keep their scroll place', () => {
    const { calls, view } = setup();
    fireEvent.click(screen.getByText('Log Out'));
    expect(calls.setIsLogoutModalOpen).toEqual([[true]]);
    expect(appStore.getState().activeSettingsTab).toBe('moje-konto');

    const content = view.container.querySelector('.settings-content') as HTMLElement;
    content.scrollTop = 120;
    fireEvent.scroll(content);
    fireEvent.click(screen.getByText('Language'));
    expect(appStore.getState().activeSettingsTab).toBe('jezyk');
    expect(view.container.querySelector('.settings-content-header')!.textContent).toBe('Language');
    expect(content.scrollTop).toBe(0);
    fireEvent.click(screen.getByText('My Account'));
    expect(content.scrollTop).toBe(120);
    openTab('czat');
    expect(view.container.querySelector('.settings-placeholder')!.textContent).toBe(
      'Options for this tab will be available soon...',
    );
  });
});

describe('my account', () => {
  test('the nickname is written per keystroke and sent from 3 characters', () => {
    const { sent } = setup();
    const field = screen.getByPlaceholderText('Enter a nickname...') as HTMLInputElement;
    const save = screen.getByText('Save Changes') as HTMLButtonElement;
    expect(field.maxLength).toBe(24);
    fireEvent.change(field, { target: { value: 'Al' } });
    expect(appStore.getState().nickname).toBe('Al');
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(save);
    expect(save.disabled).toBe(true);
    expect(sent).toEqual([]);
    fireEvent.change(field, { target: { value: 'Ala' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(save);
    expect(sent).toEqual([
      ['update-nickname', { nickname: 'Ala' }],
      ['update-nickname', { nickname: 'Ala' }],
    ]);
  });

  test('a directory update leaves a name being typed; the server name returns once the field is left or closed', () => {
    const { sent, view } = setup();
    const field = screen.getByPlaceholderText('Enter a nickname...') as HTMLInputElement;
    const directory = () =>
      act(() =>
        applyGlobalRoomUpdate(
          { users: { alice: { username: 'alice', nickname: 'Alice', status: 'online' } } },
          { store: appStore },
        ),
      );
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'Al' } });
    directory();
    expect(field.value).toBe('Al');
    fireEvent.change(field, { target: { value: 'Alicja' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(sent).toEqual([['update-nickname', { nickname: 'Alicja' }]]);
    fireEvent.blur(field);
    directory(); // the server refused it
    expect(field.value).toBe('Alice');

    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'Bob' } });
    view.unmount();
    directory();
    expect(appStore.getState().nickname).toBe('Alice');
  });

  // 2026-01-31 from the id layout: kind 4, time after the id epoch.
  const ID_2026 = (
    (4n << 57n) |
    (BigInt(Date.UTC(2026, 0, 31, 12) - 1767222000000) << 16n)
  ).toString();
  test.each([
    ['alice', '', 'No data'],
    ['alice', ID_2026, '2026'],
    // An all-digit user name is no millisecond time.
    ['1234567', ID_2026, '2026'],
    ['1234567', '', 'No data'],
  ])('registration of %s with id %j shows %s', (username, myId, shown) => {
    const { view } = setup();
    act(() => appStore.setState({ username, myId }));
    const text = view.container.querySelector('[data-testid="registered-at"]')!.textContent;
    expect(text).toContain(shown);
  });
});

describe('language', () => {
  const t = (key: string) => i18n.t(key);
  test.each([
    ['RU', ['ru']],
    ['polski', ['pl']],
    ['ENG', ['en']],
    ['(', ['pl', 'en']],
    ['.*', []],
    ['', ['pl', 'en', 'de', 'es', 'fr', 'it', 'nl', 'uk', 'ru']],
  ])('searching %j finds %j', (query, codes) => {
    expect(searchLanguages(query, t).map((l) => l.code)).toEqual(codes);
  });

  test('a selectable entry switches the language, German does nothing, no match says so', () => {
    const { view } = setup();
    openTab('jezyk');
    const entry = (code: string) => view.container.querySelector(`[data-code="${code}"]`)!;
    fireEvent.click(entry('de'));
    expect(appStore.getState().language).toBe('en');
    fireEvent.click(entry('pl'));
    expect(appStore.getState().language).toBe('pl');
    expect(localStorage.getItem('kolv_language')).toBe('pl');
    fireEvent.change(view.container.querySelector('.settings-search-input')!, {
      target: { value: 'xyz' },
    });
    expect(view.container.querySelectorAll('.lang-option-item')).toHaveLength(0);
    expect(view.container.querySelector('.settings-placeholder')).not.toBeNull();
  });
});

describe('windows and look', () => {
  test('start minimised is inert while autostart is off; the switches call the root', () => {
    const { calls, view } = setup();
    openTab('ustawienia-windows');
    fireEvent.click(view.container.querySelector('#toggle-start-minimized')!);
    expect(calls.toggleStartMinimized).toBeUndefined();
    fireEvent.click(view.container.querySelector('#toggle-autostart')!);
    fireEvent.click(view.container.querySelector('#toggle-min-to-tray')!);
    act(() => appStore.setState({ isAutostartEnabled: true }));
    fireEvent.click(view.container.querySelector('#toggle-start-minimized')!);
    expect([calls.toggleAutostart, calls.toggleMinToTray, calls.toggleStartMinimized]).toEqual([
      [[]],
      [[]],
      [[]],
    ]);
  });

  test('the four look switches', () => {
    const { calls } = setup();
    openTab('wyglad');
    const switches = screen.getAllByRole('switch');
    expect(switches.map((s) => s.getAttribute('aria-checked'))).toEqual([
      'true',
      'false',
      'true',
      'true',
    ]);
    switches.forEach((s) => fireEvent.click(s));
    expect([calls.setAnimateChatGifs, calls.setAnimateGuildGifs]).toEqual([[[false]], [[true]]]);
    expect([appStore.getState().autoBuffer, appStore.getState().hiresThumbnails]).toEqual([
      false,
      false,
    ]);
  });
});

describe('updates', () => {
  test('the box follows the status; the button is inert while a check or download runs', () => {
    const { calls, rerender, view } = setup();
    openTab('aktualizacje');
    const button = () => screen.getByText('Force Update Scan') as HTMLButtonElement;
    const box = () => view.container.querySelector<HTMLElement>('.settings-update-status');
    expect(box()).toBeNull();
    // [status, text shown, check running, shown as a failure]
    const steps: [UpdateStatus, string, boolean, boolean][] = [
      [{ key: `${S}checking` }, 'Checking for updates in the cloud...', true, false],
      [
        { key: `${S}found`, params: { version: '0.6.0' } },
        'Found a new version r0.6.0!',
        true,
        false,
      ],
      [{ key: `${S}downloading_started`, params: { size: 1000 } }, '1000 B', true, false],
      [
        { key: `${S}downloading_progress`, params: { percent: 50 } },
        'Downloaded 50% ...',
        true,
        false,
      ],
      [{ key: `${S}finished` }, 'Installation successful!', false, false],
      [
        { key: `${S}error`, params: { error: 'Updater key missing' } },
        'Updater key missing',
        false,
        true,
      ],
      [{ key: `${S}up_to_date`, params: { version: '0.5.4' } }, 'v0.5.4', false, false],
    ];
    for (const [status, text, running, failure] of steps) {
      rerender({ updateStatus: status });
      expect(box()!.textContent).toContain(text);
      expect(box()!.getAttribute('role')).toBe(failure ? 'alert' : 'status');
      // The accent green of success never frames a failure.
      expect(box()!.style.borderLeft.includes('accent')).toBe(!failure);
      const before = calls.handleCheckUpdate?.length ?? 0;
      fireEvent.click(button());
      expect(button().disabled).toBe(running);
      expect((calls.handleCheckUpdate?.length ?? 0) - before).toBe(running ? 0 : 1);
    }
  });
  test.each([
    [false, 'checks for updates every time it starts'],
    [true, 'Updates are turned off in this build of the program'],
  ])('with updates off: %s, the intro says %j', (updatesOff, intro) => {
    const { view } = setup({ updatesOff });
    openTab('aktualizacje');
    expect(view.container.textContent).toContain(intro);
  });
});

describe('sound', () => {
  test.each([
    ['1a5', 100, 15],
    ['250', 200, 200],
    ['', 100, 0],
    ['-7', 100, 7],
  ])('typing %j (max %i) sets %i', (text, max, value) => {
    expect(typedVolume(text, max)).toBe(value);
  });

  test('fields, devices, the test button and the threshold bar', () => {
    const { calls, view, rerender } = setup({ currentMicLevelDb: -30 });
    openTab('dzwiek');
    expect(screen.getByText('Microphone (a1b2c)')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Output Volume %'), { target: { value: '250' } });
    expect(appStore.getState().playbackVolume).toBe(200);
    fireEvent.change(screen.getByLabelText('Input Volume %'), { target: { value: '1a5' } });
    expect(appStore.getState().micVolume).toBe(15);

    fireEvent.click(screen.getByText('Start Test'));
    rerender({ isMicTesting: true, micTestLevel: 40, currentMicLevelDb: -30 });
    fireEvent.click(screen.getByText('Stop Test'));
    expect([calls.startMicTest, calls.stopMicTest]).toEqual([[[]], [[]]]);

    expect(view.container.querySelector('.sensitivity-slider')).toBeNull();
    act(() => appStore.setState({ isAutoSensitivity: false, sensitivityThreshold: -40 }));
    const bar = () => view.container.querySelector('.sensitivity-level') as HTMLElement;
    expect([bar().style.width, bar().style.background]).toEqual(['50%', 'rgb(240, 178, 50)']);
    rerender({ currentMicLevelDb: -45 });
    expect([bar().style.width, bar().style.background]).toEqual(['25%', 'rgb(79, 84, 92)']);
    expect(screen.getByText('Threshold: -40 dB')).toBeTruthy();
  });

  test('empty device lists and a refused microphone are said in words', () => {
    const { rerender } = setup({ availableInputs: [], availableOutputs: [] });
    openTab('dzwiek');
    const [input, output] = screen.getAllByRole('combobox') as HTMLSelectElement[];
    expect([input.disabled, input.textContent, output.textContent]).toEqual([
      true,
      'No microphone found',
      'No speakers found',
    ]);
    rerender({ inputProblem: 'refused' });
    expect(
      screen.getByText('No access to the microphone. Make sure the app has the permission.'),
    ).toBeTruthy();
  });
});
