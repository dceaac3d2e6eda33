// The message dialect: sixteen block rules, each replacing its matches in the working text by
// placeholders, then one inline pass that turns the inline markings and the placeholders into
// elements. The output is elements only: no text is ever read as markup.
import type { ReactNode } from 'react';
import type { ChatUser } from '../core/records';
import { settings } from '../core/settings';
import { formatTimestampToken } from '../core/sharedHelpers';
import { CodeBlock } from './CodeBlock';
import { ChatLink, Spoiler, TaskItem } from './dialectElements';
import { InviteCard } from './InviteCard';
import { siteHost } from './inviteLinks';
import {
  blockRules,
  INLINE_RULES,
  invitePattern,
  placeholder,
  PLACEHOLDER_MARK,
  PLACEHOLDER_SPLIT,
  type BlockRule,
  type InlineType,
  type MarkdownToken,
} from './markdownRules';

export type { MarkdownToken } from './markdownRules';

export interface MarkdownOptions {
  authorId?: string;
  currentUserId?: string;
  /** Mentions are recognised only with a directory. */
  allUsers?: Record<string, ChatUser>;
  onUrlClick?: (url: string) => void;
  onChannelClick?: (name: string) => void;
  onMentionClick?: (name: string) => void;
  onMentionContextMenu?: (name: string, x: number, y: number) => void;
  onTaskToggle?: (index: number, checked: boolean) => void;
}

const NAMED_COLORS = new Map([
  ['green', '#00ff00'],
  ['yellow', '#ffff00'],
  ['cyan', '#00ffff'],
  ['magenta', '#ff00ff'],
  ['purple', '#a855f7'],
  ['orange', '#f97316'],
]);
const BARE_HEX = /^(?:[0-9a-f]{3}|[0-9a-f]{6})$/;

/** The table's colours, bare hexadecimal digits, else the text as written for the style engine. */
export function resolveColor(written: string): string {
  const lower = written.toLowerCase();
  return NAMED_COLORS.get(lower) ?? (BARE_HEX.test(lower) ? `#${lower}` : written);
}

/** A text without any of these characters has no inline marking. */
// (Placeholders hold one underscore; an underline needs two.)
const INLINE_MARKERS = /[*~|=]|__/;

const PLACEHOLDER_GLOBAL = new RegExp(PLACEHOLDER_SPLIT.source, 'g');
const PLACEHOLDER_AT_END = new RegExp(`${PLACEHOLDER_SPLIT.source}$`);

let sharedRules: { key: string; rules: BlockRule[] } | undefined;

/** The rules for the product site and link scheme in force (the settings may be overridden). */
function currentRules(): BlockRule[] {
  const { productWebsiteUrl, deepLinkScheme } = settings();
  const key = `${productWebsiteUrl} ${String(deepLinkScheme)}`;
  if (sharedRules?.key !== key) {
    const pattern = invitePattern(siteHost(productWebsiteUrl), String(deepLinkScheme));
    sharedRules = { key, rules: blockRules(pattern) };
  }
  return sharedRules.rules;
}

const INLINE_ELEMENTS: Record<InlineType, (key: string, children: ReactNode[]) => ReactNode> = {
  bold_italic: (key, children) => (
    <strong key={key}>
      <em>{children}</em>
    </strong>
  ),
  bold: (key, children) => <strong key={key}>{children}</strong>,
  italic: (key, children) => <em key={key}>{children}</em>,
  strike: (key, children) => <s key={key}>{children}</s>,
  underline: (key, children) => <u key={key}>{children}</u>,
  spoiler: (key, children) => <Spoiler key={key}>{children}</Spoiler>,
  highlight: (key, children) => <mark key={key}>{children}</mark>,
};

function pushAll(out: ReactNode[], items: ReactNode[]): void {
  for (const item of items) out.push(item);
}

export class MarkdownRenderer {
  readonly options: MarkdownOptions;
  tokens = new Map<string, MarkdownToken>();
  tokenCounter = 0;
  inlineCounter = 0;
  /** What each placeholder stood for in the text, for targets that must be read as written. */
  private sources = new Map<string, string>();

  constructor(options: MarkdownOptions = {}) {
    this.options = options;
  }

  parse(text: string): ReactNode[] {
    return this.parseInline(this.blockPass(text));
  }

  /**
   * The tokens that a text ends with, outermost first, each the last thing inside the one before
   * (a quote ending in an address gives the quote, then the address).
   */
  endingTokens(text: string): MarkdownToken[] {
    const out: MarkdownToken[] = [];
    let rest = this.blockPass(text);
    for (;;) {
      const last = PLACEHOLDER_AT_END.exec(rest);
      const token = last ? this.tokens.get(last[1]) : undefined;
      if (!token) return out;
      out.push(token);
      rest = token.content;
    }
  }

  private blockPass(text: string): string {
    this.tokens = new Map();
    this.sources = new Map();
    this.tokenCounter = 0;
    this.inlineCounter = 0;
    // A placeholder typed by a user never stands for a token.
    let working = typeof text === 'string' ? text.replaceAll(PLACEHOLDER_MARK, '') : '';
    for (const rule of currentRules()) working = this.apply(rule, working);
    return working;
  }

  createToken(token: MarkdownToken, source = ''): string {
    const key = placeholder(this.tokenCounter++);
    this.tokens.set(key, token);
    this.sources.set(key, source);
    return key;
  }

  private apply(rule: BlockRule, text: string): string {
    if (!rule.needs.some((needed) => text.includes(needed))) return text;
    const matches = rule.find(text);
    if (matches.length === 0) return text;
    let out = '';
    let at = 0;
    for (const m of matches) {
      out += text.slice(at, m.start) + this.createToken(m.token, text.slice(m.start, m.end));
      at = m.end;
    }
    return out + text.slice(at);
  }

  /** The text with every placeholder turned back into what was written there. */
  private written(text: string): string {
    return text.replace(PLACEHOLDER_GLOBAL, (p) => {
      const source = this.sources.get(p);
      return source === undefined ? p : this.written(source);
    });
  }

  parseInline(text: string): ReactNode[] {
    // Most texts hold no inline marker at all.
    if (!INLINE_MARKERS.test(text)) return this.renderTextWithTokens(text);
    const out: ReactNode[] = [];
    // Each rule's next match is kept while it still lies ahead, so the text is searched once.
    const next: (RegExpExecArray | null | undefined)[] = INLINE_RULES.map(() => undefined);
    let pos = 0;
    while (pos < text.length) {
      let best = -1;
      for (let r = 0; r < INLINE_RULES.length; r++) {
        let m = next[r];
        if (m === undefined || (m !== null && m.index < pos)) {
          const { pattern } = INLINE_RULES[r];
          pattern.lastIndex = pos;
          m = pattern.exec(text);
          next[r] = m;
        }
        if (m && (best === -1 || m.index < (next[best] as RegExpExecArray).index)) best = r;
      }
      if (best === -1) {
        pushAll(out, this.renderTextWithTokens(text.slice(pos)));
        break;
      }
      const m = next[best] as RegExpExecArray;
      if (m.index > pos) pushAll(out, this.renderTextWithTokens(text.slice(pos, m.index)));
      const children = this.parseInline(m[1]);
      out.push(INLINE_ELEMENTS[INLINE_RULES[best].type](`i${this.inlineCounter++}`, children));
      pos = m.index + m[0].length;
    }
    return out;
  }

  renderTextWithTokens(text: string): ReactNode[] {
    const out: ReactNode[] = [];
    let at = 0;
    // Placeholders are the only marks left in the text (typed ones were dropped).
    for (let open = text.indexOf(PLACEHOLDER_MARK); open !== -1;) {
      const close = text.indexOf(PLACEHOLDER_MARK, open + 1);
      if (close === -1) break;
      const token = this.tokens.get(text.slice(open, close + 1));
      if (!token) {
        open = close;
        continue;
      }
      if (open > at) out.push(text.slice(at, open));
      // Placeholders are unique within a parse, so their numbers make unique keys.
      out.push(this.renderToken(token, `t${text.slice(open + 6, close)}`));
      at = close + 1;
      open = text.indexOf(PLACEHOLDER_MARK, at);
    }
    if (at < text.length) out.push(text.slice(at));
    return out;
  }

  renderToken(token: MarkdownToken, key: string): ReactNode {
    const { options } = this;
    switch (token.type) {
      case 'code_block':
        return <CodeBlock key={key} language={token.language || 'text'} content={token.content} />;
      case 'code_inline':
        return (
          <code key={key} className="code-inline">
            {this.written(token.content)}
          </code>
        );
      case 'colored_text':
        return (
          <span key={key} style={{ color: resolveColor(token.color) }}>
            {this.parseInline(token.content)}
          </span>
        );
      case 'hex_preview':
        return (
          <span key={key} className="hex-wrapper">
            <span className="hex-color-box" style={{ backgroundColor: token.content }} />
            {token.content}
          </span>
        );
      case 'channel_link': {
        const name = token.content;
        return (
          <span
            key={key}
            className="channel-mention"
            onClick={() => options.onChannelClick?.(name)}
          >
            #{name}
          </span>
        );
      }
      case 'h1':
        return <h1 key={key}>{this.parseInline(token.content)}</h1>;
      case 'h2':
        return <h2 key={key}>{this.parseInline(token.content)}</h2>;
      case 'h3':
        return <h3 key={key}>{this.parseInline(token.content)}</h3>;
      case 'unordered_list':
        return (
          <div key={key} className="list-item unordered">
            <span>•</span>
            <span>{this.parseInline(token.content)}</span>
          </div>
        );
      case 'ordered_list':
        return (
          <div key={key} className="list-item ordered">
            <span>{token.number}.</span>
            <span>{this.parseInline(token.content)}</span>
          </div>
        );
      case 'task_list':
        return (
          <TaskItem key={key} checked={token.checked} onToggle={this.taskToggle(token.index ?? 0)}>
            {this.parseInline(token.content)}
          </TaskItem>
        );
      case 'timestamp':
        return (
          <span
            key={key}
            className="timestamp"
            data-tooltip={formatTimestampToken(token.timestamp, 'F')}
            data-position="top"
          >
            {formatTimestampToken(token.timestamp, token.format)}
          </span>
        );
      case 'mention':
        return this.renderMention(token.content, key);
      case 'link':
        return (
          <ChatLink
            key={key}
            target={this.written(token.raw || '')}
            onUrlClick={options.onUrlClick}
          >
            {this.parseInline(token.content)}
          </ChatLink>
        );
      case 'url':
        return (
          <ChatLink key={key} target={token.content} onUrlClick={options.onUrlClick}>
            {token.content}
          </ChatLink>
        );
      case 'quote':
        return (
          <blockquote key={key} className="quote">
            {this.parseInline(token.content)}
          </blockquote>
        );
      case 'hr':
        return <hr key={key} />;
      case 'invite_card':
        return <InviteCard key={key} guildId={token.content} />;
      default:
        return <span key={key}>{(token as { content?: string }).content}</span>;
    }
  }

  private taskToggle(index: number): ((checked: boolean) => void) | undefined {
    const { authorId, currentUserId, onTaskToggle } = this.options;
    if (!onTaskToggle || authorId !== currentUserId) return undefined;
    return (checked) => onTaskToggle(index, checked);
  }

  private renderMention(name: string, key: string): ReactNode {
    const { allUsers, onMentionClick, onMentionContextMenu } = this.options;
    // The name comes from the text: only the directory's own keys count, never inherited ones.
    if (!allUsers || (name !== 'everyone' && !Object.hasOwn(allUsers, name))) return `@${name}`;
    if (name === 'everyone') {
      return (
        <span key={key} className="mention mention-everyone">
          @everyone
        </span>
      );
    }
    return (
      <span
        key={key}
        className="mention"
        onClick={() => onMentionClick?.(name)}
        onContextMenu={(e) => {
          // The user menu alone: the message around the mention must not open its menu too.
          e.preventDefault();
          e.stopPropagation();
          onMentionContextMenu?.(name, e.pageX, e.pageY);
        }}
      >
        @{name}
      </span>
    );
  }
}
