import { useCallback } from 'react';
import { appStore, type AppStore } from '../core/store';
import { GUARD_WARNING, planGuildSwitch } from './guildSwitch';

export interface GuildSwitchingDeps {
  /** The direct-message view's last entry (history sync). */
  lastDmEntry: string;
  handleTextChannelSwitch: (channelId: string) => void;
  handleDmChannelSwitch: (entry: string) => void;
}

/**
 * The root's guild switching: `handleSwitchToGuild(id)` makes a guild, the system guild or the
 * direct-message view ("dm") active and opens its first text channel or last entry.
 */
export function useGuildSwitching(
  { lastDmEntry, handleTextChannelSwitch, handleDmChannelSwitch }: GuildSwitchingDeps,
  store: AppStore = appStore,
) {
  const handleSwitchToGuild = useCallback(
    (guildId: string) => {
      const state = store.getState();
      const plan = planGuildSwitch(guildId, state, lastDmEntry);
      if (plan.kind === 'none') return;
      if (plan.kind === 'dm') {
        state.setActiveGuildId(guildId);
        handleDmChannelSwitch(plan.entry);
        return;
      }
      if (plan.guarded) console.warn(GUARD_WARNING);
      state.setActiveGuildId(plan.guildId);
      if (plan.channel !== null) handleTextChannelSwitch(plan.channel);
    },
    [store, lastDmEntry, handleTextChannelSwitch, handleDmChannelSwitch],
  );
  return { handleSwitchToGuild };
}
