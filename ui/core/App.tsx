import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChatArea } from '../chat';
import AuthWarningModal from './AuthWarningModal';
import SignInView from './SignInView';
import { buildStatusConfig, DM_GUILD_ID, SYSTEM_GUILD_ID } from './records';
import { socket } from './socket';
import { useAppStore } from './store';
import { STARTUP_WINDOW_DELAY_MS, applyStartupWindow } from './startupWindow';
import { useHistorySync } from './useHistorySync';
import { useSession } from './useSession';

const nothing = () => {};

/** The application root; the session, navigation and chat areas are composed here. */
export default function App() {
  const { t } = useTranslation();
  const history = useHistorySync();
  const { needsSignIn, showAuthWarning, setShowAuthWarning } = useSession(history.sessionHooks);
  const username = useAppStore((s) => s.username);
  const isConnected = useAppStore((s) => s.isConnected);
  const activeGuildId = useAppStore((s) => s.activeGuildId);
  const guilds = useAppStore((s) => s.guilds);
  const [isAutocorrectEnabled, setIsAutocorrectEnabled] = useState(true);
  const statusConfig = useMemo(() => buildStatusConfig(t), [t]);
  const signedIn = username !== '' && isConnected;
  useEffect(() => {
    const timer = setTimeout(() => void applyStartupWindow(), STARTUP_WINDOW_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  const accessible =
    activeGuildId === DM_GUILD_ID ||
    activeGuildId === SYSTEM_GUILD_ID ||
    (guilds[activeGuildId]?.members ?? []).includes(username);
  return (
    <div className="app-root">
      {!signedIn && needsSignIn && <SignInView />}
      {signedIn && (
        <div className="app-container">
          <ChatArea
            isCurrentGuildAccessible={accessible}
            isChatBlackout={history.isChatBlackout}
            sessionVisitedChannels={history.sessionVisitedChannels}
            setExternalLinkToOpen={nothing}
            handleOpenLightbox={nothing}
            setUserContextMenu={nothing}
            statusConfig={statusConfig}
            setFriendToRemove={nothing}
            handleDmChannelSwitch={history.handleDmChannelSwitch}
            fetchDriveQuota={() => socket.emit('request-drive-quota')}
            animateChatGifs
            requestDownload={(fileHash) => socket.emit('request-file-sources', { fileHash })}
            isAutocorrectEnabled={isAutocorrectEnabled}
            setIsAutocorrectEnabled={setIsAutocorrectEnabled}
            firstUnreadMessageId={history.firstUnreadMessageId}
            activeContextUsername={null}
          />
        </div>
      )}
      <AuthWarningModal showAuthWarning={showAuthWarning} setShowAuthWarning={setShowAuthWarning} />
    </div>
  );
}
