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
  PLACEHOLDER_PREFIX,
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

/** Tokens drawn as blocks: each ends its line itself, so the line break after it is not drawn. */
const BLOCK_TOKENS = new Set<MarkdownToken['type']>([
  'code_block',
  'h1',
  'h2',
  'h3',
  'task_list',
  'unordered_list',
  'ordered_list',
  'hr',
  'quote',
  'invite_card',
]);

/** Tokens whose content is drawn through the inline pass, so it may hold further tokens. */
const NESTING_TOKENS = new Set<MarkdownToken['type']>([
  'colored_text',
  'h1',
  'h2',
  'h3',
  'task_list',
  'unordered_list',
  'ordered_list',
  'quote',
  'link',
]);

const WEB_ADDRESS = /^https?:\/\/\S+$/i;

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

/** Where the text goes on after one line break at `at` (none there: `at` itself). */
function afterLineBreak(text: string, at: number): number {
  if (text.startsWith('\r\n', at)) return at + 2;
  return text.charAt(at) === '\n' ? at + 1 : at;
}

function pushAll(out: ReactNode[], items: ReactNode[]): void {
  for (const item of items) out.push(item);
}

export class MarkdownRenderer {
  readonly options: MarkdownOptions;
  tokens = new Map<string, MarkdownToken>();
  tokenCounter = 0;
  inlineCounter = 0;
  /** By token number: the token, and what its placeholder stood for in the text. */
  private tokenList: MarkdownToken[] = [];
  private sources: string[] = [];
  /** The working text that the last block pass left. */
  private working = '';
  /** Spoilers open around what is being drawn, and the tokens the last `parse` drew inside one. */
  private spoilerDepth = 0;
  private hiddenTokens = new Set<MarkdownToken>();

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
    this.tokenList = [];
    this.sources = [];
    this.tokenCounter = 0;
    this.inlineCounter = 0;
    this.spoilerDepth = 0;
    this.hiddenTokens = new Set();
    // A placeholder typed by a user never stands for a token.
    let working = typeof text === 'string' ? text.replaceAll(PLACEHOLDER_MARK, '') : '';
    for (const rule of currentRules()) working = this.apply(rule, working);
    this.working = working;
    return working;
  }

  /**
   * The web addresses that the last `parse` drew as links (bare addresses and link targets), in
   * the order they stand in the text. Addresses in code, or in a heading or list item, where the
   * dialect links nothing, are not among them, nor those hidden in a spoiler.
   */
  linkedAddresses(): string[] {
    const found: string[] = [];
    const visit = (text: string) => {
      for (const [p] of text.matchAll(PLACEHOLDER_GLOBAL)) {
        const token = this.tokens.get(p);
        if (!token || this.hiddenTokens.has(token)) continue;
        if (token.type === 'url') found.push(token.content);
        if (token.type === 'link') {
          const target = this.written(token.raw).trim();
          if (WEB_ADDRESS.test(target)) found.push(target);
        }
        if (NESTING_TOKENS.has(token.type)) visit((token as { content: string }).content);
      }
    };
    visit(this.working);
    return found;
  }

  createToken(token: MarkdownToken, source = ''): string {
    const key = placeholder(this.tokenCounter++);
    this.tokens.set(key, token);
    this.tokenList.push(token);
    this.sources.push(source);
    return key;
  }

  /** The number of a placeholder's digits when it names a token of this parse, else -1. */
  private tokenNumber(digits: string): number {
    // Placeholders are written without leading zeros.
    if (digits.length === 0 || (digits.length > 1 && digits.charCodeAt(0) === 48)) return -1;
    let n = 0;
    for (let i = 0; i < digits.length; i++) {
      const d = digits.charCodeAt(i) - 48;
      if (d < 0 || d > 9) return -1;
      n = n * 10 + d;
    }
    return n < this.tokenList.length ? n : -1;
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
      const n = this.tokenNumber(p.slice(PLACEHOLDER_MARK.length + PLACEHOLDER_PREFIX.length, -1));
      return n === -1 ? p : this.written(this.sources[n]);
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
      const type = INLINE_RULES[best].type;
      if (type === 'spoiler') this.spoilerDepth++;
      const children = this.parseInline(m[1]);
      if (type === 'spoiler') this.spoilerDepth--;
      out.push(INLINE_ELEMENTS[type](`i${this.inlineCounter++}`, children));
      pos = m.index + m[0].length;
    }
    return out;
  }

  renderTextWithTokens(text: string): ReactNode[] {
    const out: ReactNode[] = [];
    // Text runs and tokens drawn as text (a mention nobody is known by) go out as one string.
    let run = '';
    let at = 0;
    const digitsFrom = PLACEHOLDER_MARK.length + PLACEHOLDER_PREFIX.length;
    // Placeholders are the only marks left in the text (typed ones were dropped).
    for (let open = text.indexOf(PLACEHOLDER_MARK); open !== -1;) {
      const close = text.indexOf(PLACEHOLDER_MARK, open + 1);
      if (close === -1) break;
      const digits = text.slice(open + digitsFrom, close);
      const n = text.startsWith(PLACEHOLDER_PREFIX, open + 1) ? this.tokenNumber(digits) : -1;
      if (n === -1) {
        open = close;
        continue;
      }
      const token = this.tokenList[n];
      if (this.spoilerDepth > 0) this.hiddenTokens.add(token);
      run += text.slice(at, open);
      // Placeholders are unique within a parse, so their numbers make unique keys.
      const drawn = this.renderToken(token, `t${digits}`);
      if (typeof drawn === 'string') {
        run += drawn;
      } else {
        if (run) out.push(run);
        run = '';
        out.push(drawn);
      }
      at = close + 1;
      if (BLOCK_TOKENS.has(token.type)) at = afterLineBreak(text, at);
      open = text.indexOf(PLACEHOLDER_MARK, at);
    }
    run += text.slice(at);
    if (run) out.push(run);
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
