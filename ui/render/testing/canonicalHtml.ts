// One serialised form of rendered elements, the same in jsdom and in Chromium: tags, classes and
// the attributes that carry meaning, colours as the style engine reads them. A code block and an
// invite card are written as one opaque element each (their insides have tests of their own).

const ATTRIBUTES = ['href', 'target', 'rel', 'data-tooltip', 'data-position', 'type'];

// Date formatting puts a plain, a no-break or a narrow no-break space before "PM" depending on
// the engine's locale data; the canonical form writes them all as a plain space.
const SPACES = /[\u00a0\u202f]/g;

function escape(text: string): string {
  return text
    .replace(SPACES, ' ')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

function attribute(name: string, value: string): string {
  return ` ${name}="${escape(value).replace(/"/g, '&quot;')}"`;
}

function element(el: Element): string {
  const classes = el.getAttribute('class') ?? '';
  if (classes.includes('code-block-wrapper')) {
    const code = el.querySelector('code')?.textContent ?? '';
    const first = el.firstElementChild;
    const header = first && !first.querySelector('code') ? (first.textContent ?? '') : '';
    return `<code-block${attribute('header', header)}>${escape(code)}</code-block>`;
  }
  if (classes.includes('invite-card')) return '<invite-card></invite-card>';
  const tag = el.tagName.toLowerCase();
  let out = `<${tag}`;
  if (classes) out += attribute('class', classes);
  for (const name of ATTRIBUTES) {
    const value = el.getAttribute(name);
    if (value !== null) out += attribute(name, value);
  }
  const style = (el as HTMLElement).style;
  if (style?.color) out += attribute('color', style.color);
  if (style?.backgroundColor && classes.includes('hex-color-box')) {
    out += attribute('background', style.backgroundColor);
  }
  if (el instanceof HTMLInputElement && el.checked) out += ' checked';
  if (tag === 'hr' || tag === 'input') return `${out}>`;
  return `${out}>${children(el)}</${tag}>`;
}

function children(node: Node): string {
  let out = '';
  node.childNodes.forEach((child) => {
    if (child.nodeType === Node.TEXT_NODE) out += escape(child.textContent ?? '');
    else if (child.nodeType === Node.ELEMENT_NODE) out += element(child as Element);
  });
  return out;
}

/** The canonical form of a container's content. */
export function canonicalHtml(container: Element): string {
  return children(container);
}
