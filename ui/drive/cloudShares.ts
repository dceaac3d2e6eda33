// The user's own loans on every device: the store shows what the server holds (the directory's own
// entry carries it), with this device's changes laid over it while they are on their way. A change
// names the one entry it makes beside the whole configuration (which a server may take instead),
// so a change about one person never undoes one made about another elsewhere.
import type { CloudConfig, CloudShare } from '../core/records';
import { requestWithAck, socket as sharedSocket, type ChatSocket } from '../core/socket';
import { appStore, type AppStore } from '../core/store';
import { sectionOf, type ShareKind } from './driveSharing';

type Section = 'sharedWith' | 'sharedGuilds';

interface OnItsWay {
  section: Section;
  key: string;
  entry: CloudShare;
  seq: number;
}

/** Whether the server's entry holds the terms that were sent (it keeps its own used bytes). */
function holds(server: CloudShare | undefined, sent: CloudShare): boolean {
  return (
    server !== undefined &&
    (server.enabled !== false) === (sent.enabled !== false) &&
    (server.quotaBytes ?? 0) === (sent.quotaBytes ?? 0) &&
    server.maxFileSizeBytes === sent.maxFileSizeBytes
  );
}

export class CloudShares {
  private readonly onItsWay = new Map<string, OnItsWay>();
  private server: CloudConfig | null = null;
  private serverText = '';
  private seq = 0;

  constructor(
    private readonly store: AppStore,
    private readonly socket: ChatSocket,
  ) {}

  /** Follows the server's configuration in the directory; answers the removal. */
  start(): () => void {
    return this.store.subscribe((s, previous) => {
      if (s.username !== previous.username) {
        this.onItsWay.clear();
        this.server = null;
        this.serverText = '';
      }
      const config = s.username ? s.allUsers[s.username]?.cloudConfig : undefined;
      if (!config) return;
      const text = JSON.stringify(config);
      if (text === this.serverText) return;
      this.server = config;
      this.serverText = text;
      for (const [id, change] of this.onItsWay) {
        if (holds(config[change.section]?.[change.key], change.entry)) this.onItsWay.delete(id);
      }
      this.show();
    });
  }

  /** Shows a configuration in which one share's entry changed, and sends that entry. */
  change(kind: ShareKind, key: string, config: CloudConfig): void {
    const section = sectionOf(kind);
    const entry = config[section][key];
    const id = `${section}\n${key}`;
    const seq = ++this.seq;
    this.onItsWay.set(id, { section, key, entry, seq });
    this.store.getState().setCloudConfig(config);
    const changed = { [section]: { [key]: entry } } as Partial<CloudConfig>;
    void requestWithAck('update-cloud-config', { cloudConfig: config, changed }, this.socket).then(
      () => {
        // Answered (or cut off): the directory now says what holds.
        if (this.onItsWay.get(id)?.seq !== seq) return;
        this.onItsWay.delete(id);
        this.show();
      },
    );
  }

  private show(): void {
    const base = this.server ?? this.store.getState().cloudConfig;
    const next: CloudConfig = {
      sharedWith: { ...base.sharedWith },
      sharedGuilds: { ...base.sharedGuilds },
    };
    for (const c of this.onItsWay.values()) next[c.section][c.key] = c.entry;
    this.store.getState().setCloudConfig(next);
  }
}

/** The one follower of the shared store and connection; the root starts it. */
export const cloudShares = new CloudShares(appStore, sharedSocket);
