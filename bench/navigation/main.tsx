// The navigation's columns on one page for the benchmark: the guild bar, a direct-message column
// of 300 friends and a 1,000-member column, fed by directory updates as the server sends them.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../../ui/resources/styles.css';
import { applyGlobalRoomUpdate } from '../../ui/core/messageEvents';
import {
  buildStatusConfig,
  initialDiagnosticStats,
  type GlobalRoomUpdate,
} from '../../ui/core/records';
import { appStore } from '../../ui/core/store';
import i18n from '../../ui/resources/i18n';
import { ChannelSidebar, GuildBar, MembersList } from '../../ui/navigation';

const noop = () => {};
const statusConfig = buildStatusConfig(i18n.t.bind(i18n));

function Columns({ animateGuildGifs }: { animateGuildGifs: boolean }) {
  const s = appStore.getState();
  const users = Object.values(s.allUsers);
  return (
    <>
      <GuildBar
        activeGuildId="dm"
        guilds={s.guilds}
        username={s.username}
        animateGuildGifs={animateGuildGifs}
        handleSwitchToGuild={noop}
        setGuildContextMenu={noop}
        setIsAddServerModalOpen={noop}
        isAddServerModalOpen={false}
      />
      <ChannelSidebar
        activeGuildId="dm"
        activeChannel="friends-list"
        activeVoiceChannel={null}
        handleDmChannelSwitch={noop}
        handleTextChannelSwitch={noop}
        pinnedDMs={s.pinnedDMs}
        allUsers={s.allUsers}
        statusConfig={statusConfig}
        lastMessagesByChannel={s.lastMessagesByChannel}
        username={s.username}
        setUserContextMenu={noop}
        activeGuild={null}
        onUpdateChannelName={noop}
        onAddChannel={noop}
        onJoinVoiceChannel={noop}
        roomUsersMap={s.roomUsersMap}
        speakingUsers={s.speakingUsers}
        isMicActive={false}
        diagnosticStats={initialDiagnosticStats()}
        showStatsPanel={false}
        toggleStatsPanel={noop}
        disconnectVoice={noop}
        onOpenInvite={noop}
        activeContextUsername={null}
      />
      <MembersList
        activeGuild={s.guilds.g0 ?? null}
        onlineMembers={users.filter((u) => u.status !== 'offline')}
        offlineMembers={users.filter((u) => u.status === 'offline')}
        statusConfig={statusConfig}
        setUserContextMenu={noop}
        activeContextUsername={null}
      />
    </>
  );
}

/** The root's own handling of a directory update. */
const applyUpdate = (update: GlobalRoomUpdate) =>
  applyGlobalRoomUpdate(update, { store: appStore });

const root = createRoot(document.getElementById('root')!);
let animate = true;
const draw = () => root.render(<Columns animateGuildGifs={animate} />);
appStore.subscribe(draw);

declare global {
  interface Window {
    bench: {
      /** Signs in `username` and mounts the columns; answers the first render's milliseconds. */
      mount(update: GlobalRoomUpdate, username: string, animateGuildGifs: boolean): number;
      /** Applies one update (a JSON text, decoded as the connection decodes it); answers ms. */
      apply(updateJson: string): number;
      frames(): number;
    };
  }
}

window.bench = {
  mount(update, username, animateGuildGifs) {
    animate = animateGuildGifs;
    const start = performance.now();
    flushSync(() => {
      appStore.setState({ username, pinnedDMs: [] });
      applyUpdate(update);
      draw();
    });
    return performance.now() - start;
  },
  apply(updateJson) {
    const update = JSON.parse(updateJson) as GlobalRoomUpdate;
    const start = performance.now();
    flushSync(() => applyUpdate(update));
    return performance.now() - start;
  },
  frames: () =>
    [...document.querySelectorAll<HTMLImageElement>('.server-icon img')].filter((i) =>
      i.src.startsWith('data:image/png'),
    ).length,
};
