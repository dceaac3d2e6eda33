import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { MIC_VOLUME_MAX, PLAYBACK_VOLUME_MAX } from '../core/settingsRecords';
import { useAppStore } from '../core/store';
import { deviceLabel, sliderTrack, type AudioDeviceOption } from '../navigation/DeviceMenu';
import { IconInfo } from '../resources/icons';
import { micProblemKey, type MicProblem } from '../voice';
import {
  LEVEL_ABOVE_COLOR,
  LEVEL_BELOW_COLOR,
  levelBarPercent,
  meterBands,
  THRESHOLD_SLIDER_MIN_DB,
  typedVolume,
} from './soundRules';
import { Toggle, ToggleRow } from './Toggle';

export interface SoundProps {
  availableInputs: AudioDeviceOption[];
  availableOutputs: AudioDeviceOption[];
  /** Why the microphone could not be captured when the lists were last read, or null. */
  inputProblem?: MicProblem | null;
  isMicTesting: boolean;
  startMicTest: () => void;
  stopMicTest: () => void;
  micTestLevel: number;
  currentMicLevelDb: number;
}

const row = { display: 'flex', alignItems: 'center', gap: 12 } as const;

function Volume({
  label,
  value,
  max,
  set,
}: {
  label: string;
  value: number;
  max: number;
  set: (v: number) => void;
}) {
  return (
    <div>
      <div className="settings-section-header">{label}</div>
      <div style={row}>
        <input
          type="range"
          min={0}
          max={max}
          step={1}
          value={value}
          aria-label={label}
          style={{ flex: 1, background: sliderTrack((value / max) * 100) }}
          onChange={(e) => set(Math.round(Number(e.target.value)))}
        />
        <input
          type="text"
          inputMode="numeric"
          aria-label={`${label} %`}
          value={String(value)}
          style={{ width: 64, padding: '0 8px', textAlign: 'right' }}
          className="settings-search-input"
          onChange={(e) => set(typedVolume(e.target.value, max))}
        />
        <span>%</span>
      </div>
    </div>
  );
}

function Chooser({
  label,
  devices,
  value,
  prefix,
  none,
  note,
  set,
}: {
  label: string;
  devices: AudioDeviceOption[];
  value: string;
  prefix: string;
  /** Said in place of the list when there is no device. */
  none: string;
  note?: string;
  set: (id: string) => void;
}) {
  const empty = devices.length === 0;
  return (
    <label style={{ display: 'flex', flexDirection: 'column', flex: 1, minWidth: 200, gap: 6 }}>
      <span className="settings-section-header">{label}</span>
      <select
        className="settings-select"
        value={empty ? '' : value}
        disabled={empty}
        onChange={(e) => set(e.target.value)}
      >
        {empty ? (
          <option value="">{none}</option>
        ) : (
          devices.map((d) => (
            <option key={d.deviceId} value={d.deviceId}>
              {deviceLabel(d, prefix)}
            </option>
          ))
        )}
      </select>
      {note && (
        <span className="settings-device-note" style={{ color: '#f0b232', fontSize: 12 }}>
          {note}
        </span>
      )}
    </label>
  );
}

export function SoundTab(p: SoundProps) {
  const { t } = useTranslation();
  const s = useAppStore(
    useShallow((state) => ({
      selectedInputId: state.selectedInputId,
      selectedOutputId: state.selectedOutputId,
      setSelectedInputId: state.setSelectedInputId,
      setSelectedOutputId: state.setSelectedOutputId,
      micVolume: state.micVolume,
      setMicVolume: state.setMicVolume,
      playbackVolume: state.playbackVolume,
      setPlaybackVolume: state.setPlaybackVolume,
      isAutoSensitivity: state.isAutoSensitivity,
      setIsAutoSensitivity: state.setIsAutoSensitivity,
      sensitivityThreshold: state.sensitivityThreshold,
      setSensitivityThreshold: state.setSensitivityThreshold,
      echoCancellation: state.echoCancellation,
      setEchoCancellation: state.setEchoCancellation,
      noiseSuppression: state.noiseSuppression,
      setNoiseSuppression: state.setNoiseSuppression,
      autoGainControl: state.autoGainControl,
      setAutoGainControl: state.setAutoGainControl,
    })),
  );
  const level = Math.min(100, Math.max(0, p.micTestLevel));
  const barPercent = levelBarPercent(p.currentMicLevelDb);
  const above = p.currentMicLevelDb > s.sensitivityThreshold;
  return (
    <>
      <div className="settings-section-header">{t('settings.audio.header')}</div>
      <div style={{ ...row, flexWrap: 'wrap', alignItems: 'stretch' }}>
        <Chooser
          label={t('settings.audio.input_device')}
          devices={p.availableInputs}
          value={s.selectedInputId}
          prefix={t('settings.audio.mic_default')}
          none={t('settings.audio.no_input_devices')}
          // A missing microphone is said by the empty list itself.
          note={
            p.inputProblem && p.inputProblem !== 'missing'
              ? t(micProblemKey(p.inputProblem))
              : undefined
          }
          set={s.setSelectedInputId}
        />
        <Chooser
          label={t('settings.audio.output_device')}
          devices={p.availableOutputs}
          value={s.selectedOutputId}
          prefix={t('settings.audio.speaker_default')}
          none={t('settings.audio.no_output_devices')}
          set={s.setSelectedOutputId}
        />
      </div>

      <div>
        <div className="settings-section-header">{t('settings.audio.mic_test')}</div>
        <div style={row}>
          <button
            type="button"
            onClick={() => (p.isMicTesting ? p.stopMicTest() : p.startMicTest())}
            style={{
              padding: '8px 16px',
              border: 'none',
              borderRadius: 4,
              background: p.isMicTesting ? '#f23f43' : '#23a559',
              color: '#ffffff',
              cursor: 'pointer',
            }}
          >
            {t(p.isMicTesting ? 'settings.audio.mic_test_stop' : 'settings.audio.mic_test_start')}
          </button>
          <div className="mic-test-meter" style={{ position: 'relative', flex: 1, height: 8 }}>
            <div
              style={{
                position: 'absolute',
                inset: 0,
                borderRadius: 4,
                opacity: 0.1,
                background: meterBands(60),
              }}
            />
            <div
              className="mic-test-level"
              data-level={level}
              style={{
                position: 'absolute',
                inset: 0,
                borderRadius: 4,
                background: meterBands(61),
                clipPath: `inset(0 ${100 - level}% 0 0)`,
                boxShadow: level > 0 ? '0 0 8px rgba(35, 165, 89, 0.6)' : 'none',
              }}
            />
          </div>
        </div>
        <div
          style={{
            display: 'flex',
            justifyContent: 'space-between',
            color: '#949ba4',
            fontSize: 12,
          }}
        >
          <span>{t('settings.audio.cicho')}</span>
          <span>{t('settings.audio.dobrze')}</span>
          <span>{t('settings.audio.glosno')}</span>
        </div>
      </div>

      <Volume
        label={t('settings.audio.mic_volume')}
        value={s.micVolume}
        max={MIC_VOLUME_MAX}
        set={s.setMicVolume}
      />
      <Volume
        label={t('settings.audio.playback_volume')}
        value={s.playbackVolume}
        max={PLAYBACK_VOLUME_MAX}
        set={s.setPlaybackVolume}
      />

      <div>
        <div className="settings-section-header">{t('settings.audio.sensitivity')}</div>
        <div style={row}>
          <span style={{ flex: 1 }}>{t('settings.audio.sensitivity_auto')}</span>
          <Toggle
            on={s.isAutoSensitivity}
            label={t('settings.audio.sensitivity_auto')}
            onToggle={() => s.setIsAutoSensitivity(!s.isAutoSensitivity)}
          />
        </div>
        {!s.isAutoSensitivity && (
          <div className="sensitivity-row">
            <div
              style={{ position: 'relative', height: 18, display: 'flex', alignItems: 'center' }}
            >
              <div
                style={{
                  position: 'absolute',
                  left: 0,
                  right: 0,
                  height: 10,
                  borderRadius: 5,
                  background: '#1e1f22',
                }}
              />
              <div
                className="sensitivity-level"
                data-percent={barPercent}
                style={{
                  position: 'absolute',
                  left: 0,
                  height: 10,
                  borderRadius: 5,
                  width: `${barPercent}%`,
                  background: above ? LEVEL_ABOVE_COLOR : LEVEL_BELOW_COLOR,
                  opacity: 0.35,
                }}
              />
              <input
                type="range"
                className="sensitivity-slider"
                min={THRESHOLD_SLIDER_MIN_DB}
                max={0}
                step={1}
                value={s.sensitivityThreshold}
                aria-label={t('settings.audio.sensitivity_threshold', {
                  threshold: s.sensitivityThreshold,
                })}
                style={{ position: 'relative' }}
                onChange={(e) => s.setSensitivityThreshold(Math.round(Number(e.target.value)))}
              />
            </div>
            <div
              style={{
                display: 'flex',
                justifyContent: 'space-between',
                fontSize: 12,
                color: '#949ba4',
              }}
            >
              <span>{THRESHOLD_SLIDER_MIN_DB} dB</span>
              <span style={{ color: LEVEL_ABOVE_COLOR }}>
                {t('settings.audio.sensitivity_threshold', { threshold: s.sensitivityThreshold })}
              </span>
              <span>0 dB</span>
            </div>
          </div>
        )}
      </div>

      <div>
        <div className="settings-section-header">{t('settings.audio.voice_processing')}</div>
        <ToggleRow
          title={t('settings.audio.echo_cancellation')}
          on={s.echoCancellation}
          onToggle={() => s.setEchoCancellation(!s.echoCancellation)}
        />
        <ToggleRow
          title={t('settings.audio.noise_suppression')}
          on={s.noiseSuppression}
          onToggle={() => s.setNoiseSuppression(!s.noiseSuppression)}
        />
        <ToggleRow
          title={t('settings.audio.auto_gain_control')}
          on={s.autoGainControl}
          onToggle={() => s.setAutoGainControl(!s.autoGainControl)}
        />
      </div>

      <div style={{ ...row, color: '#b5bac1', fontSize: 13 }}>
        <IconInfo size={16} />
        <span>{t('settings.audio.codec_info')}</span>
      </div>
    </>
  );
}
