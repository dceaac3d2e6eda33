// Every grammar the highlighter ships, each in a chunk of its own that loads when a fence first
// names it, so the start-up bundle carries none of them. A few files are no languages but add
// token kinds to others (control-flow and module keywords, embedded languages, doc comments):
// those of JavaScript and CSS load first, before any other grammar, so that the languages built
// on them inherit the kinds; the others run once a language they extend is loaded.
import { refractor } from 'refractor/core';

type Syntax = Parameters<typeof refractor.register>[0];

const LANG_FOLDER = '../node_modules/refractor/lang/';
const files = import.meta.glob<Syntax>('../node_modules/refractor/lang/*.js', {
  import: 'default',
  exhaustive: true,
});

/** Other names of the grammars, as the library lists them (checked against it by a test). */
export const GRAMMAR_ALIASES: ReadonlyMap<string, string> = new Map([
  ['adoc', 'asciidoc'],
  ['arm-asm', 'armasm'],
  ['art', 'arturo'],
  ['atom', 'markup'],
  ['avdl', 'avro-idl'],
  ['avs', 'avisynth'],
  ['cfc', 'cfscript'],
  ['cilk', 'cilkcpp'],
  ['cilk-c', 'cilkc'],
  ['cilk-cpp', 'cilkcpp'],
  ['coffee', 'coffeescript'],
  ['conc', 'concurnas'],
  ['context', 'latex'],
  ['cs', 'csharp'],
  ['dns-zone', 'dns-zone-file'],
  ['dockerfile', 'docker'],
  ['dotnet', 'csharp'],
  ['elisp', 'lisp'],
  ['emacs', 'lisp'],
  ['emacs-lisp', 'lisp'],
  ['eta', 'ejs'],
  ['g4', 'antlr4'],
  ['gamemakerlanguage', 'gml'],
  ['gawk', 'awk'],
  ['gitignore', 'ignore'],
  ['gni', 'gn'],
  ['go-mod', 'go-module'],
  ['gv', 'dot'],
  ['hbs', 'handlebars'],
  ['hgignore', 'ignore'],
  ['hs', 'haskell'],
  ['html', 'markup'],
  ['idr', 'idris'],
  ['ino', 'arduino'],
  ['jinja2', 'django'],
  ['js', 'javascript'],
  ['kt', 'kotlin'],
  ['kts', 'kotlin'],
  ['kum', 'kumir'],
  ['ld', 'linker-script'],
  ['ly', 'lilypond'],
  ['mathematica', 'wolfram'],
  ['mathml', 'markup'],
  ['md', 'markdown'],
  ['moon', 'moonscript'],
  ['mscript', 'powerquery'],
  ['mustache', 'handlebars'],
  ['n4jsd', 'n4js'],
  ['nani', 'naniscript'],
  ['nb', 'wolfram'],
  ['npmignore', 'ignore'],
  ['objc', 'objectivec'],
  ['objectpascal', 'pascal'],
  ['oscript', 'bsl'],
  ['pbfasm', 'purebasic'],
  ['pcode', 'peoplecode'],
  ['plantuml', 'plant-uml'],
  ['po', 'gettext'],
  ['pq', 'powerquery'],
  ['purs', 'purescript'],
  ['px', 'pcaxis'],
  ['py', 'python'],
  ['qasm', 'openqasm'],
  ['qs', 'qsharp'],
  ['razor', 'cshtml'],
  ['rb', 'ruby'],
  ['rbnf', 'bnf'],
  ['res', 'rescript'],
  ['rkt', 'racket'],
  ['robot', 'robotframework'],
  ['rpy', 'renpy'],
  ['rq', 'sparql'],
  ['rss', 'markup'],
  ['sclang', 'supercollider'],
  ['sh', 'bash'],
  ['sh-session', 'shell-session'],
  ['shell', 'bash'],
  ['shellsession', 'shell-session'],
  ['shortcode', 'bbcode'],
  ['sln', 'solution-file'],
  ['smlnj', 'sml'],
  ['sol', 'solidity'],
  ['ssml', 'markup'],
  ['svg', 'markup'],
  ['t4', 't4-cs'],
  ['tex', 'latex'],
  ['trickle', 'tremor'],
  ['trig', 'turtle'],
  ['troy', 'tremor'],
  ['ts', 'typescript'],
  ['tsconfig', 'typoscript'],
  ['uc', 'unrealscript'],
  ['url', 'uri'],
  ['uscript', 'unrealscript'],
  ['vb', 'visual-basic'],
  ['vba', 'visual-basic'],
  ['webidl', 'web-idl'],
  ['webmanifest', 'json'],
  ['wl', 'wolfram'],
  ['xeoracube', 'xeora'],
  ['xls', 'excel-formula'],
  ['xlsx', 'excel-formula'],
  ['xml', 'markup'],
  ['yml', 'yaml'],
]);

const BASE = ['markup', 'javascript', 'js-extras', 'js-templates', 'css', 'css-extras'];
const BASE_EXTENSIONS = ['js-extras', 'js-templates', 'css-extras'];
/** The other extensions, with the languages each adds to. */
const EXTENSIONS = new Map([
  ['php-extras', ['php']],
  ['xml-doc', ['csharp', 'fsharp', 'vbnet']],
]);

/** The grammar file that serves a highlighter name or alias, if the library ships one. */
export function grammarFile(name: string): string | undefined {
  const file = GRAMMAR_ALIASES.get(name) ?? name;
  const shipped = Object.hasOwn(files, `${LANG_FOLDER}${file}.js`);
  return shipped && !BASE_EXTENSIONS.includes(file) && !EXTENSIONS.has(file) ? file : undefined;
}

const syntaxOf = (file: string) => files[`${LANG_FOLDER}${file}.js`]();

/** Languages that their extension has been run on. */
const extended = new Set<string>();

/** Runs each extension again once a language it adds to is newly loaded. */
async function extend(): Promise<void> {
  for (const [extension, languages] of EXTENSIONS) {
    const fresh = languages.filter((l) => refractor.registered(l) && !extended.has(l));
    if (fresh.length === 0) continue;
    for (const l of fresh) extended.add(l);
    // An extension registers no name of its own, so it runs each time it is given.
    refractor.register(await syntaxOf(extension));
  }
}

let base: Promise<void> | undefined;
const loads = new Map<string, Promise<boolean>>();

/**
 * Loads the grammar of a name or alias once; answers whether the highlighter now knows it. A
 * grammar that failed to load is tried again by the next caller.
 */
export function loadGrammar(name: string): Promise<boolean> {
  const file = grammarFile(name);
  if (!file) return Promise.resolve(false);
  let load = loads.get(file);
  if (!load) {
    // The chunks load side by side; the grammars register in order, the base first.
    base ??= Promise.all(BASE.map(syntaxOf)).then((syntaxes) => {
      for (const syntax of syntaxes) refractor.register(syntax);
    });
    load = Promise.all([syntaxOf(file), base])
      .then(([syntax]) => refractor.register(syntax))
      .then(extend)
      .then(
        () => true,
        (error: unknown) => {
          console.warn('Loading a grammar failed', file, error);
          loads.delete(file);
          return false;
        },
      );
    loads.set(file, load);
  }
  return load;
}

export { refractor };
