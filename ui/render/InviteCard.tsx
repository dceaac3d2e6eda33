import { useEffect, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import {
  avatarView,
  characters,
  SYSTEM_GUILD_ICON,
  type ChatUser,
  type Guild,
  type GuildPreview,
} from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';
import { cleanName } from '../core/userText';
import { GuildTells, guildTells, type GuildTellsView } from './GuildTells';
import { socket } from '../core/socket';
import { useAppStore } from '../core/store';
import { requestGuildOpen } from '../core/windowEvents';

export interface InvitePreviewEntry {
  preview: GuildPreview | null;
  error: boolean;
  loading: boolean;
}

/** Answers for guilds outside the store, shared by every card and final for the run. */
export const invitePreviewCache = new Map<string, InvitePreviewEntry>();

const LOADING: InvitePreviewEntry = { preview: null, error: false, loading: true };

interface CardView extends GuildTellsView {
  preview: Pick<GuildPreview, 'id' | 'name' | 'icon'> & Partial<GuildPreview>;
  active: number;
  inactive: number;
}

/** The guild of the store under the id; the id comes from message text, so own keys only. */
function storeGuildOf(guilds: Record<string, Guild>, id: string): Guild | undefined {
  return Object.hasOwn(guilds, id) ? guilds[id] : undefined;
}

function isActiveUser(users: Record<string, ChatUser>, name: string): boolean {
  const status = Object.hasOwn(users, name) ? users[name]?.status : undefined;
  return Boolean(status) && status !== 'offline';
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** What the card shows: from the store for a guild there, else from the server's answer. */
export function inviteView(
  guild: Guild | undefined,
  entry: InvitePreviewEntry,
  username: string,
  users: Record<string, ChatUser>,
): { state: 'loading' | 'error' } | ({ state: 'preview'; member: boolean } & CardView) {
  if (guild) {
    if (guild.status === 'deleted') return { state: 'error' };
    const members = Array.isArray(guild.members) ? guild.members : [];
    const member = members.includes(username);
    const preview = {
      id: guild.id,
      name: guild.name,
      icon: guild.icon,
      memberCount: members.length || 1,
    };
    const tells = guildTells(guild.id, guild.owner);
    if (member) {
      const active = members.filter((name) => isActiveUser(users, name)).length;
      return {
        state: 'preview',
        member,
        preview,
        active,
        inactive: Math.max(0, members.length - active),
        ...tells,
      };
    }
    return {
      state: 'preview',
      member,
      preview,
      active: 0,
      inactive: preview.memberCount,
      ...tells,
    };
  }
  if (entry.loading && !entry.preview && !entry.error) return { state: 'loading' };
  if (entry.error || !entry.preview) return { state: 'error' };
  const { preview } = entry;
  let active = count(preview.activeCount);
  let inactive = count(preview.inactiveCount);
  if (active === 0 && inactive === 0 && count(preview.memberCount) > 0) {
    inactive = count(preview.memberCount);
    active = 0;
  }
  return {
    state: 'preview',
    member: false,
    preview,
    active,
    inactive,
    ...guildTells(preview.id, preview.owner),
  };
}

const CARD: CSSProperties = {
  display: 'flex',
  flexDirection: 'column',
  gap: 12,
  boxSizing: 'border-box',
  height: 110,
  overflow: 'hidden',
  width: '100%',
  maxWidth: 430,
  marginTop: 8,
  padding: 16,
  borderRadius: 8,
  background: '#2b2d31',
};
const TITLE: CSSProperties = {
  color: '#b5bac1',
  fontSize: 12,
  fontWeight: 700,
  textTransform: 'uppercase',
};
const ROW: CSSProperties = { display: 'flex', alignItems: 'center', gap: 16 };
const SQUARE: CSSProperties = {
  position: 'relative',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  flexShrink: 0,
  width: 50,
  height: 50,
  borderRadius: 16,
  background: '#1e1f22',
  overflow: 'hidden',
};
const BONE = { background: '#1e1f22', borderRadius: 4 };
const COLUMN: CSSProperties = { display: 'flex', flexDirection: 'column', flex: 1, minWidth: 0 };
const NAME_ROW: CSSProperties = { display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 };
const NAME: CSSProperties = {
  minWidth: 0,
  color: '#f2f3f5',
  fontWeight: 700,
  fontSize: 16,
  whiteSpace: 'nowrap',
  overflow: 'hidden',
  textOverflow: 'ellipsis',
};
const BUTTON: CSSProperties = {
  height: 32,
  margin: 0,
  padding: '0 16px',
  background: 'var(--accent-color)',
};
const dot = (color: string): CSSProperties => ({
  display: 'inline-block',
  width: 8,
  height: 8,
  borderRadius: '50%',
  background: color,
});

function GuildIcon({ icon, name }: { icon?: string; name: string }) {
  const [broken, setBroken] = useState(false);
  const view = avatarView(typeof icon === 'string' ? icon : undefined, undefined);
  const first = characters(typeof name === 'string' ? name : '')[0] ?? '';
  const text = view.kind === 'emoji' ? view.text : first.toUpperCase();
  return (
    <div style={{ ...SQUARE, color: '#f2f3f5', fontWeight: 700, fontSize: 20 }}>
      {text}
      {view.kind === 'image' && !broken && (
        <img
          src={driveThumbnailUrl(view.src, { isGif: view.src.toLowerCase().includes('.gif') })}
          alt="guild-icon"
          referrerPolicy="no-referrer"
          onError={() => setBroken(true)}
          style={{
            position: 'absolute',
            inset: 0,
            width: '100%',
            height: '100%',
            objectFit: 'cover',
          }}
        />
      )}
    </div>
  );
}

/** The card that an invite link in a message becomes. */
export function InviteCard({ guildId }: { guildId: string }) {
  const { t } = useTranslation();
  const guild = useAppStore((s) => storeGuildOf(s.guilds, guildId));
  const username = useAppStore((s) => s.username);
  const users = useAppStore((s) => s.allUsers);
  const member = Boolean(guild && Array.isArray(guild.members) && guild.members.includes(username));
  const [answer, setAnswer] = useState<{ id: string; entry: InvitePreviewEntry } | null>(null);

  useEffect(() => {
    if (guild) return undefined;
    const known = invitePreviewCache.get(guildId);
    if (known && !known.loading) return undefined;
    invitePreviewCache.set(guildId, LOADING);
    const settle = (entry: InvitePreviewEntry) => {
      invitePreviewCache.set(guildId, entry);
      setAnswer({ id: guildId, entry });
    };
    // Every loading card listens for itself and keeps only the answers about its own guild.
    const onPreview = (preview: GuildPreview) => {
      if (preview && preview.id === guildId) settle({ preview, error: false, loading: false });
    };
    const onError = (failure: { guildId: string }) => {
      if (failure && failure.guildId === guildId)
        settle({ preview: null, error: true, loading: false });
    };
    socket.on('guild-preview', onPreview);
    socket.on('guild-preview-error', onError);
    socket.emit('get-guild-preview', { guildId });
    return () => {
      socket.off('guild-preview', onPreview);
      socket.off('guild-preview-error', onError);
    };
  }, [guildId, member, guild]);

  const entry =
    answer?.id === guildId ? answer.entry : (invitePreviewCache.get(guildId) ?? LOADING);
  const view = inviteView(guild, entry, username, users);

  return (
    <div
      className={view.state === 'loading' ? 'invite-card skeleton' : 'invite-card'}
      style={view.state === 'error' ? { ...CARD, borderLeft: '4px solid #ed4245' } : CARD}
    >
      <div style={TITLE}>{t('invite_card.title')}</div>
      {view.state === 'loading' && (
        <div style={ROW}>
          <div style={{ ...SQUARE, borderRadius: 16 }} />
          <div style={COLUMN}>
            <div style={{ ...BONE, width: '60%', height: 16, marginBottom: 8 }} />
            <div style={{ ...BONE, width: '40%', height: 12 }} />
          </div>
          <div style={{ ...BONE, width: 80, height: 32 }} />
        </div>
      )}
      {view.state === 'error' && (
        <div style={ROW}>
          <div style={{ ...SQUARE, fontSize: 24 }}>❓</div>
          <div style={COLUMN}>
            <div style={{ color: '#f2f3f5', fontWeight: 700, fontSize: 16 }}>
              {t('invite_card.invalid')}
            </div>
            <div style={{ color: '#b5bac1', fontSize: 14 }}>{t('invite_card.not_exists')}</div>
          </div>
          <button
            type="button"
            disabled
            style={{ ...BUTTON, background: '#4e5058', color: '#949ba4', cursor: 'not-allowed' }}
          >
            {t('invite_card.error')}
          </button>
        </div>
      )}
      {view.state === 'preview' && (
        <div style={ROW}>
          <GuildIcon
            icon={view.official ? SYSTEM_GUILD_ICON : view.preview.icon}
            name={view.preview.name}
          />
          <div style={COLUMN}>
            <div style={NAME_ROW}>
              <span style={NAME}>{cleanName(view.preview.name)}</span>
              <GuildTells official={view.official} owner={view.owner} />
            </div>
            <div
              style={{
                display: 'flex',
                alignItems: 'center',
                gap: 8,
                color: '#b5bac1',
                fontSize: 11,
              }}
            >
              <span style={dot('#23a559')} />
              <span>{t('invite_card.active', { count: view.active })}</span>
              <span style={dot('#949ba4')} />
              <span>{t('invite_card.inactive', { count: view.inactive })}</span>
            </div>
          </div>
          <button
            type="button"
            className="ts-insert-btn btn-hover-effect"
            style={BUTTON}
            onClick={() => {
              if (!view.member) socket.emit('join-guild', { guildId });
              requestGuildOpen(guildId);
            }}
          >
            {view.member ? t('invite_card.open') : t('invite_card.join')}
          </button>
        </div>
      )}
    </div>
  );
}
