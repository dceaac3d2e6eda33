// The highlighter's grammars: the common set of languages, with the extras that tell control-flow
// and module keywords apart (registered first, so the languages built on JavaScript inherit them).
import { refractor } from 'refractor/core';
import arduino from 'refractor/arduino';
import basic from 'refractor/basic';
import bash from 'refractor/bash';
import c from 'refractor/c';
import cpp from 'refractor/cpp';
import csharp from 'refractor/csharp';
import css from 'refractor/css';
import cssExtras from 'refractor/css-extras';
import diff from 'refractor/diff';
import go from 'refractor/go';
import ini from 'refractor/ini';
import java from 'refractor/java';
import javascript from 'refractor/javascript';
import jsExtras from 'refractor/js-extras';
import json from 'refractor/json';
import kotlin from 'refractor/kotlin';
import less from 'refractor/less';
import lua from 'refractor/lua';
import makefile from 'refractor/makefile';
import markdown from 'refractor/markdown';
import markup from 'refractor/markup';
import objectivec from 'refractor/objectivec';
import perl from 'refractor/perl';
import php from 'refractor/php';
import python from 'refractor/python';
import r from 'refractor/r';
import ruby from 'refractor/ruby';
import rust from 'refractor/rust';
import sass from 'refractor/sass';
import scss from 'refractor/scss';
import sql from 'refractor/sql';
import swift from 'refractor/swift';
import typescript from 'refractor/typescript';
import vbnet from 'refractor/vbnet';
import yaml from 'refractor/yaml';

for (const grammar of [
  javascript,
  jsExtras,
  typescript,
  css,
  cssExtras,
  markup,
  c,
  cpp,
  arduino,
  bash,
  csharp,
  diff,
  go,
  ini,
  java,
  json,
  kotlin,
  less,
  lua,
  makefile,
  yaml,
  markdown,
  objectivec,
  perl,
  php,
  python,
  r,
  ruby,
  rust,
  sass,
  scss,
  sql,
  swift,
  basic,
  vbnet,
]) {
  refractor.register(grammar);
}

export { refractor };
