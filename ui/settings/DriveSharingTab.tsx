import { memo, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { avatarView, otherUsers, type CloudConfig, type CloudShare } from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';
import { appStore, useAppStore } from '../core/store';
import {
  cloudShares,
  fileSizeSteps,
  formatSizeLimit,
  FRIEND_FILE_LIMIT,
  GIB,
  lenders,
  nearestQuotaStep,
  nearestStepIndex,
  quotaGigabyteSteps,
  quotaScale,
  setFileStep,
  setQuotaStep,
  setQuotaTyped,
  shareView,
  toggleShare,
  type ShareContext,
  type ShareKind,
} from '../drive';
import { VirtualRows } from '../navigation/VirtualRows';
import { Toggle } from './Toggle';
import { cleanName } from '../core/userText';

type SubTab = 'znajomi' | 'gildie' | 'udostepnione';
const CARD_PX = 175;
const CARD_GAP_PX = 8;
const CARD_ROW_PX = CARD_PX + CARD_GAP_PX;
const SUB_TABS: [SubTab, string][] = [
  ['znajomi', 'settings.drive.tab_friends'],
  ['gildie', 'settings.drive.tab_guilds'],
  ['udostepnione', 'settings.drive.tab_shared'],
];

// The sub-tab stays as left while the program runs.
let rememberedSubTab: SubTab = 'znajomi';
const rememberSubTab = (next: SubTab) => {
  rememberedSubTab = next;
};

function Picture({ value, name, isAvatar }: { value?: string; name: string; isAvatar: boolean }) {
  const view = avatarView(value, name);
  const box = { width: 24, height: 24, borderRadius: '50%', flexShrink: 0 } as const;
  if (view.kind === 'image') {
    const src = isAvatar ? driveThumbnailUrl(view.src, { size: 's128' }) : view.src;
    return <img src={src} alt="" referrerPolicy="no-referrer" style={box} />;
  }
  return (
    <span
      style={{
        ...box,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: 'var(--accent-color)',
        fontSize: 12,
      }}
    >
      {view.text}
    </span>
  );
}

interface CardProps {
  kind: ShareKind;
  shareKey: string;
  name: string;
  picture?: string;
  share: CloudShare | undefined;
  ownLimitBytes: number;
  q: number;
  steps: number[];
}

const ShareCard = memo(function ShareCard(props: CardProps) {
  const { t } = useTranslation();
  const view = shareView(props.share, props.kind, props.ownLimitBytes);
  const context = (): ShareContext => ({
    config: appStore.getState().cloudConfig,
    kind: props.kind,
    key: props.shareKey,
    ownLimitBytes: props.ownLimitBytes,
  });
  const apply = (config: CloudConfig) => cloudShares.change(props.kind, props.shareKey, config);
  const label = { color: view.enabled ? '#dbdee1' : '#949ba4', fontSize: 12 };
  const value = { color: view.enabled ? '#23a559' : '#949ba4', fontWeight: 700 };
  const slider = view.enabled ? {} : { opacity: 0.4, cursor: 'not-allowed' };
  // The slider's left end is 0 GB and each step one position right of it, so that it stands
  // where the field's number says (1 GB is not the empty end).
  const quotaPosition =
    props.steps.length > 0 ? nearestQuotaStep(view.shownQuota, props.steps) + 1 : 0;
  const quotaFill = props.steps.length > 0 ? (quotaPosition / props.steps.length) * 100 : 0;
  return (
    <div
      className="drive-share-card"
      style={{
        minHeight: 175,
        background: '#2b2d31',
        borderRadius: 8,
        padding: 12,
        marginBottom: 8,
      }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <Picture value={props.picture} name={props.name} isAvatar={props.kind === 'friend'} />
        <span style={{ fontWeight: 700, flex: 1 }}>{props.name}</span>
        <span style={{ fontSize: 12, color: '#949ba4' }}>
          {t('settings.drive.used', { size: (view.used / GIB).toFixed(3) })}
        </span>
        <Toggle
          on={view.enabled}
          label={props.name}
          onToggle={() => apply(toggleShare(context()))}
        />
      </div>
      <div style={{ marginTop: 12 }}>
        <div style={{ display: 'flex', justifyContent: 'space-between', ...label }}>
          <span>{t('settings.drive.total_quota_label')}</span>
          <span style={value}>
            <input
              className="no-spinners drive-quota-input"
              type="number"
              min={1}
              max={props.q}
              step={1}
              disabled={!view.enabled}
              value={view.shownQuota}
              onChange={(e) => apply(setQuotaTyped(context(), e.target.value, props.q))}
            />
            GB
          </span>
        </div>
        <input
          type="range"
          className="drive-quota-slider"
          min={0}
          max={props.steps.length}
          step={1}
          disabled={!view.enabled}
          value={quotaPosition}
          // The empty end holds no step of its own: it is the smallest.
          onChange={(e) =>
            apply(
              setQuotaStep(context(), props.steps[Math.max(0, Number(e.target.value) - 1)] ?? 1),
            )
          }
          style={{
            width: '100%',
            ...slider,
            background: `linear-gradient(to right, #23a559 ${quotaFill}%, #4e5058 ${quotaFill}%)`,
          }}
        />
      </div>
      <div style={{ marginTop: 8 }}>
        <div style={{ display: 'flex', justifyContent: 'space-between', ...label }}>
          <span>{t('settings.drive.max_file_size_label')}</span>
          <span style={value} className="drive-file-limit">
            {formatSizeLimit(view.perFile, t('settings.drive.unlimited'))}
          </span>
        </div>
        <input
          type="range"
          className="drive-file-slider"
          min={0}
          max={fileSizeSteps.length - 1}
          step={1}
          disabled={!view.enabled}
          value={nearestStepIndex(view.perFile, fileSizeSteps)}
          onChange={(e) => apply(setFileStep(context(), Number(e.target.value)))}
          style={{ width: '100%', ...slider }}
        />
      </div>
    </div>
  );
});

/** The settings window's drive tab: lending own drive space to users and own guilds. */
export default function DriveSharingTab() {
  const { t } = useTranslation();
  const [sub, setSub] = useState<SubTab>(() => rememberedSubTab);
  const username = useAppStore((s) => s.username);
  const allUsers = useAppStore((s) => s.allUsers);
  const guilds = useAppStore((s) => s.guilds);
  const cloudConfig = useAppStore((s) => s.cloudConfig);
  const limitBytes = useAppStore((s) => s.driveQuotaLimitBytes);
  const ownLimitBytes = allUsers[username]?.driveQuota?.limitBytes ?? 0;
  const q = quotaScale(limitBytes);
  const steps = useMemo(() => quotaGigabyteSteps(q), [q]);
  const choose = (next: SubTab) => {
    rememberSubTab(next);
    setSub(next);
  };
  const card = (kind: ShareKind, key: string, name: string, picture?: string) => (
    <ShareCard
      key={key}
      kind={kind}
      shareKey={key}
      name={name}
      picture={picture}
      share={kind === 'friend' ? cloudConfig.sharedWith?.[key] : cloudConfig.sharedGuilds?.[key]}
      ownLimitBytes={ownLimitBytes}
      q={q}
      steps={steps}
    />
  );

  let body;
  if (sub === 'znajomi') {
    // Friends, and anyone still holding a loan so that it can be ended; only cards in sight
    // are drawn.
    const friends = new Set(allUsers[username]?.friends ?? []);
    const others = otherUsers(allUsers, username).filter(
      ([name]) =>
        friends.has(name) || shareView(cloudConfig.sharedWith?.[name], 'friend', 0).enabled,
    );
    body = others.length ? (
      <VirtualRows
        items={others}
        rowHeight={CARD_ROW_PX}
        getKey={([name]) => name}
        render={([name, u]) => card('friend', name, cleanName(u.nickname || name), u.avatar)}
        overscan={3}
      />
    ) : (
      t('settings.drive.no_friends')
    );
  } else if (sub === 'gildie') {
    const all = Object.values(guilds);
    const own = all.filter((g) => g.owner === username);
    body = (
      <>
        {all.length === 0 && t('settings.drive.no_guilds')}
        {own.map((g) => card('guild', g.id, cleanName(g.name), g.icon))}
        {all.some((g) => g.owner !== username) && (
          <div className="drive-only-owner-note" style={{ color: '#949ba4', fontSize: 12 }}>
            {t('settings.drive.only_owner_guilds')}
          </div>
        )}
      </>
    );
  } else {
    const lent = lenders({ username, allUsers });
    body = lent.length
      ? lent.map((u) => {
          const name = u.username;
          const share = u.cloudConfig!.sharedWith[username];
          return (
            <div
              key={name}
              className="drive-shared-card"
              style={{ background: '#2b2d31', borderRadius: 8, padding: 12, marginBottom: 8 }}
            >
              <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
                <Picture value={u.avatar} name={cleanName(u.nickname || name)} isAvatar />
                <span style={{ fontWeight: 700, flex: 1 }}>{cleanName(u.nickname || name)}</span>
                <span style={{ color: '#23a559', fontWeight: 700 }}>
                  {((share.quotaBytes ?? 0) / GIB).toFixed(2)} GB
                </span>
              </div>
              <div style={{ fontSize: 12, marginTop: 6 }}>
                {t('settings.drive.max_file_size_label')}:{' '}
                {formatSizeLimit(
                  share.maxFileSizeBytes ?? FRIEND_FILE_LIMIT,
                  t('settings.drive.unlimited'),
                )}
              </div>
              <div style={{ fontSize: 12, color: '#949ba4' }}>
                {t('settings.drive.occupied', { size: ((share.usedBytes ?? 0) / GIB).toFixed(3) })}
              </div>
            </div>
          );
        })
      : t('settings.drive.no_shared');
  }

  return (
    <div className="drive-sharing-tab">
      <h2>{t('settings.drive.header')}</h2>
      <p style={{ color: '#b5bac1' }}>{t('settings.drive.desc')}</p>
      <div style={{ display: 'flex', gap: 8, margin: '12px 0' }}>
        {SUB_TABS.map(([id, key]) => (
          <button
            key={id}
            className={`drive-sub-tab${sub === id ? ' active' : ''}`}
            onClick={() => choose(id)}
            style={{
              background: sub === id ? 'var(--accent-color)' : '#2b2d31',
              color: '#fff',
              border: 'none',
              borderRadius: 4,
              padding: '6px 12px',
              cursor: 'pointer',
            }}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <div className="drive-sub-tab-body">{body}</div>
    </div>
  );
}
