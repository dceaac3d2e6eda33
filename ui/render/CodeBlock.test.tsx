import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { CodeBlock, codeBlockHeader, COPIED_MS } from './CodeBlock';
import { GRAMMAR_ALIASES, grammarFile, loadGrammar, refractor } from './grammars';
import { highlighterLanguage, highlightSegments, knowsLanguage } from './highlighter';
import { bringNearScreen } from './testing/nearScreen';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Syntax = { aliases?: string[]; displayName: string };
const shipped = import.meta.glob<Syntax>('../node_modules/refractor/lang/*.js', {
  import: 'default',
  eager: true,
  exhaustive: true,
});

describe('languages', () => {
  test.each([
    ['js', 'javascript', 'Js'],
    ['JS', 'javascript', 'JS'],
    ['ts', 'typescript', 'Ts'],
    ['py', 'python', 'Py'],
    ['cs', 'csharp', 'Cs'],
    ['c++', 'cpp', 'C++'],
    ['cpp', 'cpp', 'Cpp'],
    ['html', 'html', 'Html'],
    ['css', 'css', 'Css'],
    ['json', 'json', 'Json'],
    ['sh', 'bash', 'Sh'],
    ['yml', 'yaml', 'Yml'],
    ['Java', 'java', 'Java'],
    ['c#', 'c#', 'C#'],
    ['text', 'text', null],
    ['TEXT', 'text', null],
    ['', 'text', null],
  ])('%j is highlighted as %j under the header %j', (written, name, header) => {
    expect(highlighterLanguage(written)).toBe(name);
    expect(codeBlockHeader(written)).toBe(header);
  });

  test('every alias target and the text-file formats are known; c#, text and helpers are not', () => {
    for (const name of [
      'javascript',
      'typescript',
      'python',
      'csharp',
      'cpp',
      'html',
      'css',
      'json',
      'bash',
      'yaml',
      'java',
      'js',
      'ts',
      'py',
    ]) {
      expect(knowsLanguage(name), name).toBe(true);
    }
    for (const name of [
      'c#',
      'text',
      'extend',
      'insertBefore',
      'DFS',
      'constructor',
      '__proto__',
      'toString',
    ]) {
      expect(knowsLanguage(name), name).toBe(false);
    }
  });
});

describe('grammars', () => {
  const names = Object.values(shipped).map((s) => s.displayName);

  test('each grammar the library ships is found by its name and each of its aliases', () => {
    const listed = new Map<string, string>();
    for (const syntax of Object.values(shipped)) {
      for (const alias of syntax.aliases ?? []) listed.set(alias, syntax.displayName);
    }
    expect(names.length).toBeGreaterThan(250);
    expect(new Map([...GRAMMAR_ALIASES].sort())).toEqual(new Map([...listed].sort()));
    for (const [alias, name] of listed) expect(grammarFile(alias), alias).toBe(grammarFile(name));
  });

  test('each loads on demand with what it builds on; only the extensions name no language', async () => {
    const languages = names.filter((name) => grammarFile(name) === name);
    expect(await Promise.all(languages.map(loadGrammar))).toEqual(languages.map(() => true));
    for (const name of names)
      expect(refractor.registered(name), name).toBe(grammarFile(name) === name);
    for (const alias of GRAMMAR_ALIASES.keys()) expect(knowsLanguage(alias), alias).toBe(true);
    expect(await loadGrammar('c#')).toBe(false);
    expect(await loadGrammar('constructor')).toBe(false);
  });
});

describe('highlighting', () => {
  beforeAll(async () => {
    for (const name of ['javascript', 'typescript', 'html', 'python']) await loadGrammar(name);
  });

  test('token kinds take the theme colours, tag punctuation its own', () => {
    const colours = (code: string, language: string) =>
      Object.fromEntries(
        highlightSegments(code, language)
          .filter((s) => s.text.trim())
          .map((s) => [s.text, s.color]),
      );
    expect(colours('if (x) return "s"; // c', 'javascript')).toMatchObject({
      if: '#c586c0',
      return: '#c586c0',
      '"s"': '#ce9178',
      '// c': '#6a9955',
      '(': '#d4d4d4',
    });
    expect(colours('const n = 42; function f() {}', 'ts')).toMatchObject({
      const: '#569cd6',
      '42': '#b5cea8',
      f: '#dcdcaa',
    });
    expect(colours('<a href="x">', 'html')).toMatchObject({
      '<': '#808080',
      a: '#569cd6',
      href: '#9cdcfe',
    });
  });

  test('an unknown language and "c#" give the code as one plain run', () => {
    expect(highlightSegments('var x = 1;', 'c#')).toEqual([{ text: 'var x = 1;' }]);
    const { container } = render(<CodeBlock language="c#" content="var x = 1;" />);
    expect(container.querySelector('code')?.innerHTML).toBe('var x = 1;');
    expect(container.querySelector('code')?.style.color).toBe('rgb(212, 212, 212)');
  });

  test('highlighted code keeps its text exactly', () => {
    const code = 'a <b> & "c"\n\tz';
    for (const language of ['javascript', 'html', 'python']) {
      expect(
        highlightSegments(code, language)
          .map((s) => s.text)
          .join(''),
      ).toBe(code);
    }
  });
});

test('a block does no work until it comes near the screen, then highlights in place; its result is kept', async () => {
  const highlight = vi.spyOn(refractor, 'highlight');
  const code = 'fn main() { let answer = 42; }';
  const { container } = render(<CodeBlock language="rust" content={code} />);
  const element = container.querySelector('code')!;
  expect(element.innerHTML).toBe(code);
  expect(highlight).not.toHaveBeenCalled();

  bringNearScreen(container);
  await waitFor(() => expect(element.querySelectorAll('span').length).toBeGreaterThan(3));
  expect(element.textContent).toBe(code);
  expect(highlight).toHaveBeenCalledTimes(1);

  // The same code elsewhere draws highlighted at once, without highlighting again.
  const again = render(<CodeBlock language="Rust" content={code} />).container.querySelector(
    'code',
  );
  expect(again?.innerHTML).toBe(element.innerHTML);
  expect(highlight).toHaveBeenCalledTimes(1);
  highlight.mockRestore();
});

test('copy: the copied state ends 2000 ms after the first click, however often it is clicked', () => {
  vi.useFakeTimers();
  const toasts: unknown[] = [];
  const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
  window.addEventListener('show-toast', onToast);
  document.execCommand = vi.fn(() => true);
  const { getByRole } = render(<CodeBlock language="js" content="let a;" />);
  const button = getByRole('button');
  fireEvent.click(button);
  act(() => vi.advanceTimersByTime(1500));
  fireEvent.click(button);
  expect(button.textContent).toBe('Skopiowano!');
  act(() => vi.advanceTimersByTime(COPIED_MS - 1500));
  expect(button.textContent).toBe('Kopiuj');
  act(() => vi.advanceTimersByTime(2000));
  expect(button.textContent).toBe('Kopiuj');
  expect(toasts).toEqual(['Skopiowano!', 'Skopiowano!']);
  window.removeEventListener('show-toast', onToast);
}, 20000); // the first drawing of a highlighted block is slow on a loaded machine
