import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { SYSTEM_GUILD_ID, SYSTEM_TEXT_CHANNEL_ID } from '../core/records';
import { socket as sharedSocket, type ChatSocket } from '../core/socket';
import { appStore, type AppStore } from '../core/store';
import { announcePlaceGone, OPEN_GUILD_EVENT } from '../core/windowEvents';
import {
  firstTextChannel,
  GUARD_WARNING,
  placeCorrection,
  planGuildSwitch,
  type PlaceState,
} from './guildSwitch';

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
  socket: ChatSocket = sharedSocket,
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
  useGuildOpenRequests(store, handleSwitchToGuild, handleTextChannelSwitch);
  usePlaceThatExists(store, socket, handleTextChannelSwitch, handleDmChannelSwitch);
  return { handleSwitchToGuild };
}

/**
 * After each sign-in, the directory that follows it decides whether the restored place still
 * exists (a guild deleted while the program was closed, a server that lost its data); where it
 * does not, the first place that exists opens instead of an empty "no access" view. A place that
 * goes while it is open (a channel its owner deleted, a guild deleted or left) is left the same
 * way, the draft written there going along to the channel opened instead.
 */
function usePlaceThatExists(
  store: AppStore,
  socket: ChatSocket,
  handleTextChannelSwitch: (channelId: string) => void,
  handleDmChannelSwitch: (entry: string) => void,
) {
  const latest = useRef({ handleTextChannelSwitch, handleDmChannelSwitch });
  useLayoutEffect(() => {
    latest.current = { handleTextChannelSwitch, handleDmChannelSwitch };
  });
  useEffect(() => {
    const correct = (from: PlaceState) => {
      const state = store.getState();
      // Whoever went elsewhere meanwhile stays there.
      if (state.activeGuildId !== from.activeGuildId || state.activeChannel !== from.activeChannel)
        return;
      const correction = placeCorrection(state);
      if (!correction) return;
      if (correction.kind === 'dm') {
        latest.current.handleDmChannelSwitch(correction.entry);
        return;
      }
      announcePlaceGone({ from: state.activeChannel, to: correction.channel });
      state.setActiveGuildId(correction.guildId);
      latest.current.handleTextChannelSwitch(correction.channel);
    };
    let signedIn = false;
    const onLogin = () => {
      signedIn = true;
    };
    const onDirectory = () => {
      if (!signedIn) return;
      signedIn = false;
      const from = store.getState();
      // After every handler of this packet, so the store holds the new directory.
      queueMicrotask(() => correct(from));
    };
    const gone = store.subscribe((state, previous) => {
      if (state.guilds === previous.guilds && state.dmRooms === previous.dmRooms) return;
      if (!state.username || placeCorrection(state) === null) return;
      // Only a place the previous directory held went; one not listed yet (a guild being
      // joined) is waited for.
      const before = { ...state, guilds: previous.guilds, dmRooms: previous.dmRooms };
      if (placeCorrection(before) !== null) return;
      queueMicrotask(() => correct(state));
    });
    socket.on('login-success', onLogin);
    socket.on('global-room-update', onDirectory);
    return () => {
      gone();
      socket.off('login-success', onLogin);
      socket.off('global-room-update', onDirectory);
    };
  }, [store, socket]);
}

/**
 * Opens the guilds that invite cards ask for. A guild just joined waits until the directory
 * lists the user among its members: switching before that would leave the chat on the previous
 * channel under the new guild's name, and the next message would go there.
 */
function useGuildOpenRequests(
  store: AppStore,
  handleSwitchToGuild: (guildId: string) => void,
  handleTextChannelSwitch: (channelId: string) => void,
) {
  const latest = useRef({ handleSwitchToGuild, handleTextChannelSwitch });
  useLayoutEffect(() => {
    latest.current = { handleSwitchToGuild, handleTextChannelSwitch };
  });
  useEffect(() => {
    let stopWaiting = () => {};
    const onOpen = (event: Event) => {
      stopWaiting();
      const guildId = (event as CustomEvent<string>).detail;
      const asked = store.getState();
      const from = { guild: asked.activeGuildId, channel: asked.activeChannel };
      let done = false;
      const tryOpen = () => {
        if (done) return;
        const state = store.getState();
        // Whoever went elsewhere meanwhile is not pulled away by a late join.
        const moved = state.activeGuildId !== from.guild || state.activeChannel !== from.channel;
        const guild = state.guilds[guildId];
        const member = guildId === SYSTEM_GUILD_ID || guild?.members?.includes(state.username);
        if (!moved && !member) return;
        done = true;
        stopWaiting();
        if (moved) return;
        if (guildId !== state.activeGuildId) {
          latest.current.handleSwitchToGuild(guildId);
          return;
        }
        const channel = guild ? firstTextChannel(guild) : SYSTEM_TEXT_CHANNEL_ID;
        if (channel !== null) latest.current.handleTextChannelSwitch(channel);
      };
      stopWaiting = store.subscribe(tryOpen);
      tryOpen();
    };
    window.addEventListener(OPEN_GUILD_EVENT, onOpen);
    return () => {
      window.removeEventListener(OPEN_GUILD_EVENT, onOpen);
      stopWaiting();
    };
  }, [store]);
}
