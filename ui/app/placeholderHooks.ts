// Stand-ins for the areas' root hooks until the areas exist. Each returns what the root hands
// to children and the session steps it fills; an area that lands switches the root's import to
// its own hook and deletes the stand-in here.
import { useCallback } from 'react';
import { DM_GUILD_ID, SYSTEM_GUILD_ID, SYSTEM_TEXT_CHANNEL_ID } from '../core/records';
import { appStore } from '../core/store';
import type { RootContext } from './rootContext';

/** The one operation that changes the active guild. */
export function useGuildSwitching(
  _root: RootContext,
  history: { lastDmEntry: string; handleTextChannelSwitch: (channelId: string) => void },
) {
  const { lastDmEntry, handleTextChannelSwitch } = history;
  const handleSwitchToGuild = useCallback(
    (guildId: string) => {
      const state = appStore.getState();
      if (guildId === state.activeGuildId) return;
      state.setActiveGuildId(guildId);
      if (guildId === DM_GUILD_ID) return handleTextChannelSwitch(lastDmEntry);
      if (guildId === SYSTEM_GUILD_ID) return handleTextChannelSwitch(SYSTEM_TEXT_CHANNEL_ID);
      const first = state.guilds[guildId]?.channels.find((c) => c.type === 'text');
      if (first) handleTextChannelSwitch(first.id);
    },
    [lastDmEntry, handleTextChannelSwitch],
  );
  return { handleSwitchToGuild };
}
