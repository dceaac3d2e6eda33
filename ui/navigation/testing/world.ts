// A small directory for component tests, written into the store the way a room update lands.
import type { ChatUser, DmRoom, Guild } from '../../core/records';
import { appStore, type AppStoreState } from '../../core/store';

const pristine = appStore.getState();

/** Puts the store back as the script created it. */
export function resetStore() {
  appStore.setState(pristine, true);
}

export const user = (username: string, more: Partial<ChatUser> = {}): ChatUser => ({
  username,
  status: 'online',
  ...more,
});

export const guild = (
  id: string,
  owner: string,
  members: string[],
  more: Partial<Guild> = {},
): Guild => ({
  id,
  name: `Guild ${id}`,
  owner,
  members,
  channels: [
    { id: `${id}-t`, name: 'ogólny', type: 'text' },
    { id: `${id}-v`, name: 'Głosowy', type: 'voice' },
  ],
  ...more,
});

export function setWorld(state: {
  username?: string;
  users?: ChatUser[];
  guilds?: Guild[];
  dmRooms?: DmRoom[];
  more?: Partial<AppStoreState>;
}) {
  appStore.setState({
    username: state.username ?? 'alice',
    allUsers: Object.fromEntries((state.users ?? []).map((u) => [u.username, u])),
    guilds: Object.fromEntries((state.guilds ?? []).map((g) => [g.id, g])),
    dmRooms: Object.fromEntries((state.dmRooms ?? []).map((r) => [r.id, r])),
    ...state.more,
  });
}
