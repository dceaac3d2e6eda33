// A page built only for the end-to-end checks and benchmarks of message rendering (never in
// dist). `?view=dialect` runs the dialect table and the hostile texts, `?view=chat` is a small
// signed-in chat of the system channel (until the chat area exists), `?view=bench` offers the
// benchmark's workloads.
import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../../resources/styles.css';
import i18n from '../../resources/i18n';
import type { DispatchEvent, FileData, GlobalRoomUpdate, RoomMessage } from '../../core/records';
import { setScrambledItem } from '../../core/scrambledStorage';
import { socket } from '../../core/socket';
import { StorageKeys } from '../../resources/storageKeys';
import { appStore } from '../../core/store';
import { useSession } from '../../core/useSession';
import { ExternalLinkModal, highlightSegments, MessageText, TextFilePreview } from '../index';
import { MarkdownRenderer } from '../MarkdownRenderer';
import { canonicalHtml } from './canonicalHtml';
import { dialectCases } from './dialectCases';
import { hostileFixtures, invariantProblems, slowFamilies } from './hostileFixtures';
import { DialectCaseView } from './renderDialectCase';

declare global {
  interface Window {
    __dialect?: () => Promise<{ name: string; html: string; expected: string }[]>;
    __hostile?: (playerHosts: string[]) => { name: string; problems: string[] }[];
    __send?: (text: string, fileData?: FileData) => void;
    __store?: typeof appStore;
    __bench?: Record<string, unknown>;
    __mount?: (what: 'MessageText' | 'TextFilePreview', props: Record<string, unknown>) => void;
    __setAccessToken?: (token: string) => void;
  }
}

const SYSTEM_CHANNEL = '000000000000000001';

/** Renders into a fresh container synchronously and answers it. */
function renderNow(element: React.ReactNode): { container: HTMLElement; done: () => void } {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  flushSync(() => root.render(element));
  return {
    container,
    done: () => {
      root.unmount();
      container.remove();
    },
  };
}

window.__dialect = async () => {
  const results = [];
  for (const testCase of dialectCases) {
    await i18n.changeLanguage(testCase.language ?? 'pl');
    const { container, done } = renderNow(<DialectCaseView testCase={testCase} />);
    results.push({
      name: testCase.name,
      html: canonicalHtml(container.firstElementChild as Element),
      expected: testCase.html,
    });
    done();
  }
  return results;
};

window.__hostile = (playerHosts) =>
  hostileFixtures.map((fixture) => {
    const { container, done } = renderNow(<MessageText text={fixture.text} />);
    const problems = invariantProblems(container, fixture, playerHosts);
    done();
    return { name: fixture.name, problems };
  });

function ChatView() {
  useSession();
  const [messages, setMessages] = useState<RoomMessage[]>([]);
  const [externalLink, setExternalLink] = useState<string | null>(null);
  useEffect(() => {
    // The root's directory and message events, as far as this page needs them.
    const onUpdate = (update: GlobalRoomUpdate) => {
      appStore.getState().setGuilds(update.guilds ?? {});
      appStore.getState().setAllUsers(update.users ?? {});
    };
    const onDispatch = (event: DispatchEvent) => {
      if (event.t === 'MESSAGE_CREATE') setMessages((list) => [...list, event.d]);
    };
    socket.on('global-room-update', onUpdate);
    socket.on('DISPATCH', onDispatch);
    window.__store = appStore;
    window.__send = (text, fileData) => {
      const id = String(Date.now());
      socket.emit(
        'chat-message',
        {
          roomId: SYSTEM_CHANNEL,
          id,
          author: appStore.getState().username,
          text,
          channel: SYSTEM_CHANNEL,
          type: fileData ? 'file' : 'text',
          timestamp: id,
          fileData,
        },
        () => {},
      );
    };
    return () => {
      socket.off('global-room-update', onUpdate);
      socket.off('DISPATCH', onDispatch);
    };
  }, []);
  return (
    <div className="app-root">
      <div id="messages" style={{ height: 700, overflowY: 'auto', padding: 16 }}>
        {messages.map((m) => (
          <div key={String(m.id)} className="message" data-author={m.author}>
            <MessageText text={m.text} authorId={m.author} onUrlClick={setExternalLink} />
            {m.fileData && <TextFilePreview fileData={m.fileData} />}
          </div>
        ))}
      </div>
      <ExternalLinkModal
        externalLinkToOpen={externalLink}
        setExternalLinkToOpen={setExternalLink}
      />
    </div>
  );
}

/** A list of message texts, as the chat draws them, for the rendering benchmark. */
function BenchList({ texts }: { texts: string[] }) {
  return (
    <div>
      {texts.map((text, i) => (
        <MessageText key={i} text={text} authorId="bob" />
      ))}
    </div>
  );
}

window.__bench = {
  MarkdownRenderer,
  slowFamilies,
  listElement: (texts: string[]) => <BenchList texts={texts} />,
  highlightSegments,
  flushSync,
  createRoot,
  appStore,
};

// For a page that loads this bundle into another (the real program's): draw one component.
window.__mount = (what, props) => {
  const host = document.createElement('div');
  host.dataset.mounted = what;
  document.body.append(host);
  const element =
    what === 'MessageText' ? (
      <MessageText text={String(props.text)} />
    ) : (
      <TextFilePreview fileData={props.fileData as FileData} />
    );
  createRoot(host).render(element);
};
window.__setAccessToken = (token) => setScrambledItem(StorageKeys.googleAccessToken, token);

const view = new URLSearchParams(location.search).get('view');
if (view === 'chat')
  createRoot(document.getElementById('root') as HTMLElement).render(<ChatView />);
