// Test-only: the media views for given messages, in a scrolling list with the lightbox, as the chat
// area will show them. Loaded by the media end-to-end checks into a plain page or into the
// program's own page; `window.__mediaPage` is how a check drives it.
import { StrictMode, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../resources/styles.css';
import '../resources/i18n';
import { useLightbox } from '../app/useLightbox';
import type { RoomMessage } from '../core/records';
import {
  AudioPlayer,
  captureVideoPoster,
  downloadToPath,
  isMostlyDark,
  Lightbox,
  makeImagePreview,
  MediaAttachment,
  mediaScheduler,
} from '../media';
import { mediaCacheKey } from '../media/mediaCache';
import { recordingFile } from '../drive/recordingFile';

declare global {
  interface Window {
    __mediaPage?: {
      setMessages: (messages: RoomMessage[]) => void;
      addMessages: (messages: RoomMessage[]) => void;
      list: () => HTMLElement | null;
      makeImagePreview: typeof makeImagePreview;
      captureVideoPoster: typeof captureVideoPoster;
      isMostlyDark: typeof isMostlyDark;
      downloadToPath: typeof downloadToPath;
      mediaCacheKey: typeof mediaCacheKey;
      /** The voice recorder's conversion of a recording into the file it sends. */
      recordingFile: typeof recordingFile;
      toasts: unknown[];
      /** How many times the scheduler has walked its items. */
      walks: () => number;
      scheduler: typeof mediaScheduler;
      /** Shows the messages at once; answers the milliseconds of script it took. */
      showNow: (messages: RoomMessage[]) => number;
    };
  }
}

// Counts the scheduler's walks, so a check can wait for one instead of for a time.
let walks = 0;
const walk = mediaScheduler.recalculate.bind(mediaScheduler);
mediaScheduler.recalculate = () => {
  walks += 1;
  walk();
};

function MediaPage() {
  const [messages, setMessages] = useState<RoomMessage[]>([]);
  const list = useRef<HTMLDivElement>(null);
  const lightbox = useLightbox();

  useEffect(() => {
    const toasts: unknown[] = [];
    window.addEventListener('show-toast', (e) => toasts.push((e as CustomEvent).detail));
    window.__mediaPage = {
      setMessages,
      addMessages: (more) => setMessages((m) => [...m, ...more]),
      list: () => list.current,
      makeImagePreview,
      captureVideoPoster,
      isMostlyDark,
      downloadToPath,
      mediaCacheKey,
      recordingFile,
      toasts,
      walks: () => walks,
      scheduler: mediaScheduler,
      showNow: (shown) => {
        const start = performance.now();
        flushSync(() => setMessages(shown));
        return performance.now() - start;
      },
    };
  }, []);

  useEffect(() => (list.current ? mediaScheduler.observeContainer(list.current) : undefined), []);

  // New messages arrive at the bottom, as in a chat.
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages.length]);

  return (
    <>
      <div
        ref={list}
        className="media-test-list"
        style={{ height: '100%', overflowY: 'auto', padding: 16, boxSizing: 'border-box' }}
      >
        {messages.map((m) => (
          <div key={m.id} className="message" data-message-id={m.id} style={{ padding: 8 }}>
            <div className="message-text">{m.text}</div>
            {m.type === 'audio' || m.type === 'voice' ? (
              <AudioPlayer fileData={m.fileData} msgType={m.type} />
            ) : (
              <MediaAttachment
                fileData={m.fileData}
                msgType={m.type ?? 'image'}
                onOpenLightbox={lightbox.handleOpenLightbox}
              />
            )}
          </div>
        ))}
      </div>
      <Lightbox
        lightboxImage={lightbox.lightboxImage}
        setLightboxImage={lightbox.setLightboxImage}
        lightboxBlobUrl={lightbox.lightboxBlobUrl}
        isLightboxLoading={lightbox.isLightboxLoading}
        lightboxError={lightbox.lightboxError}
        setLightboxError={lightbox.setLightboxError}
      />
    </>
  );
}

const mount = document.createElement('div');
mount.id = 'media-page';
Object.assign(mount.style, {
  position: 'fixed',
  inset: '0',
  zIndex: '20000',
  background: '#313338',
  color: '#dbdee1',
});
document.body.appendChild(mount);
createRoot(mount).render(
  <StrictMode>
    <MediaPage />
  </StrictMode>,
);
