// Guilds in the stand-in: previews for invite cards and joining by invite. The subject is always
// the socket's signed-in user; `guildId` only names the guild. Unknown, deleted or malformed ids
// get `guild-preview-error`, and a refused join changes nothing.
import { IdKind, SYSTEM_GUILD_ID, parseId } from './ids.js';

export class GuildService {
  constructor(chat) {
    this.chat = chat;
    this.directory = chat.directory;
  }

  install() {
    this.chat.io.on('connection', (socket) => {
      this.chat.onSigned(socket, 'get-guild-preview', (_, p) => this.preview(socket, p.guildId));
      this.chat.onSigned(socket, 'join-guild', (username, p) => this.join(username, p.guildId));
    });
  }

  /** Seeds a guild: `owner`, `name`, `icon`, `members` (the owner is one), `channels`, `deleted`. */
  addGuild({ owner, name, icon = '', members = [], channels, deleted = false, id }) {
    const channel = () => this.directory.nextId(IdKind.channel);
    const guild = {
      id: id ?? this.directory.nextId(IdKind.guild),
      name,
      icon,
      owner,
      members: [...new Set([owner, ...members])],
      memberMetadata: {},
      channels: channels ?? [
        { id: channel(), name: 'ogólny', type: 'text' },
        { id: channel(), name: 'Głosowy', type: 'voice' },
      ],
      createdAt: this.directory.now(),
    };
    for (const m of guild.members) guild.memberMetadata[m] = { firstJoinedAt: guild.createdAt };
    if (deleted) guild.status = 'deleted';
    this.directory.guilds.set(guild.id, guild);
    return guild;
  }

  /** A live guild other than the system guild, or null. */
  liveGuild(guildId) {
    if (typeof guildId !== 'string' || parseId(guildId) === null || guildId === SYSTEM_GUILD_ID) {
      return null;
    }
    const guild = this.directory.guilds.get(guildId);
    return guild && guild.status !== 'deleted' ? guild : null;
  }

  preview(socket, guildId) {
    const guild = this.liveGuild(guildId);
    if (!guild) {
      socket.emit('guild-preview-error', {
        guildId: typeof guildId === 'string' ? guildId : String(guildId),
        error: 'Guild not found',
      });
      return;
    }
    const active = guild.members.filter(
      (m) => (this.directory.users.get(m)?.status ?? 'offline') !== 'offline',
    ).length;
    socket.emit('guild-preview', {
      id: guild.id,
      name: guild.name,
      icon: guild.icon,
      memberCount: guild.members.length,
      activeCount: active,
      inactiveCount: guild.members.length - active,
      channels: guild.channels.map(({ id, name, type }) => ({ id, name, type })),
    });
  }

  join(username, guildId) {
    const guild = this.liveGuild(guildId);
    if (!guild || guild.members.includes(username)) return;
    guild.members.push(username);
    guild.memberMetadata[username] ??= { firstJoinedAt: this.directory.now() };
    for (const socket of this.chat.io.of('/').sockets.values()) {
      if (guild.members.includes(socket.data.username)) {
        this.chat.sendRoomUpdate(socket, socket.data.username);
      }
    }
  }
}

export function installGuilds(chat) {
  const guilds = new GuildService(chat);
  guilds.install();
  return guilds;
}
