// @vitest-environment node
import { expect, test } from 'vitest';
import { displayAddress } from './addressDisplay';

test.each([
  ['https://example.org/%C5%9Bcie%C5%BCka', 'https://example.org/ścieżka'],
  [
    'https://example.org/%C5%9Bcie%C5%BCka?q=%C5%BC%C3%B3%C5%82w#%E6%97%A5',
    'https://example.org/ścieżka?q=żółw#日',
  ],
  // The host as the parser writes it: a look-alike stays punycode.
  ['https://xn--pple-43d.com/%C5%9B', 'https://xn--pple-43d.com/ś'],
  ['https://user:p%C5%9B@example.org:8080/a', 'https://user:p%C5%9B@example.org:8080/a'],
  // Escapes that would read as another address, or as nothing, stay escaped.
  ['https://example.org/a%20b%2F..%3Fx%23y%25', 'https://example.org/a%20b%2F..%3Fx%23y%25'],
  ['https://example.org/%E2%80%AEtxt.exe', 'https://example.org/%E2%80%AEtxt.exe'],
  ['https://example.org/%E2%80%8B%C2%A0%E2%88%95', 'https://example.org/%E2%80%8B%C2%A0%E2%88%95'],
  // Broken or overlong UTF-8 stays as it was written, around what can be read.
  ['https://example.org/%C5%C5%9B%C0%AF%F0%9F', 'https://example.org/%C5ś%C0%AF%F0%9F'],
  ['mailto:a%C5%9B@example.org', 'mailto:a%C5%9B@example.org'],
  ['not an address %C5%9B', 'not an address %C5%9B'],
])('%s', (address, shown) => {
  expect(displayAddress(address)).toBe(shown);
});
