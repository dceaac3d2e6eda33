// Guild and direct-message requests of the stand-in. The subject is always the session's user;
// `targetUsername` only names the other side.

/** The direct-message room of two users (oneself: the notes room), created on first use. */
export function getOrCreateDm(directory, username, target) {
  if (typeof target !== 'string' || !directory.users.has(target)) return null;
  const wanted = username === target ? [username] : [username, target];
  for (const room of directory.dmRooms.values()) {
    const p = room.participants;
    if (p.length === wanted.length && wanted.every((u) => p.includes(u)))
      return { room, created: false };
  }
  return { room: directory.createDmRoom(wanted), created: true };
}

export function attachGuildEvents(chat, socket) {
  chat.onSigned(socket, 'get-or-create-dm', (username, p, ack) => {
    const found = getOrCreateDm(chat.directory, username, p.targetUsername);
    if (!found) return ack({});
    ack({ roomId: found.room.id });
    if (found.created) chat.broadcastRoomUpdates();
  });
}
