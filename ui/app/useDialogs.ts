import { useState } from 'react';
import type { FriendRef, GuildRef } from '../navigation';

/** Every dialog the root opens: the value that opens it and its setter. */
export function useDialogs() {
  const [isAddServerModalOpen, setIsAddServerModalOpen] = useState(false);
  const [isGuildInfoOpen, setIsGuildInfoOpen] = useState(false);
  const [guildInfoId, setGuildInfoId] = useState<string | null>(null);
  const [guildToDelete, setGuildToDelete] = useState<GuildRef | null>(null);
  const [guildToLeave, setGuildToLeave] = useState<GuildRef | null>(null);
  const [friendToRemove, setFriendToRemove] = useState<FriendRef | null>(null);
  const [deepLinkInvite, setDeepLinkInvite] = useState<string | null>(null);
  const [inviteModalData, setInviteModalData] = useState<{ guildId: string } | null>(null);
  const [isLogoutModalOpen, setIsLogoutModalOpen] = useState(false);
  const [showGuildLimitModal, setShowGuildLimitModal] = useState(false);
  const [externalLinkToOpen, setExternalLinkToOpen] = useState<string | null>(null);
  return {
    isAddServerModalOpen,
    setIsAddServerModalOpen,
    isGuildInfoOpen,
    setIsGuildInfoOpen,
    guildInfoId,
    setGuildInfoId,
    guildToDelete,
    setGuildToDelete,
    guildToLeave,
    setGuildToLeave,
    friendToRemove,
    setFriendToRemove,
    deepLinkInvite,
    setDeepLinkInvite,
    inviteModalData,
    setInviteModalData,
    isLogoutModalOpen,
    setIsLogoutModalOpen,
    showGuildLimitModal,
    setShowGuildLimitModal,
    externalLinkToOpen,
    setExternalLinkToOpen,
  };
}

export type Dialogs = ReturnType<typeof useDialogs>;
