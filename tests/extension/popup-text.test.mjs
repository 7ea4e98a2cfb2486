// The popup's words and colours: every key it asks for exists in English and Japanese
// with the same placeholders, every error code has a sentence, and every text colour
// reads at 4.5:1 or better on the backgrounds it is used on, light and dark.
import assert from 'node:assert/strict';
import {readdirSync, readFileSync} from 'node:fs';
import {test} from 'node:test';

import {messageKeyFor} from '../../extension/shared/errors.js';

const root = new URL('../../extension/', import.meta.url);
const read = (path) => readFileSync(new URL(path, root), 'utf8');
const locale = (lang) => JSON.parse(read(`_locales/${lang}/messages.json`));
const placeholders = (entry) => Object.keys(entry.placeholders ?? {}).sort();

test('English and Japanese have the same keys and placeholders, and nothing is empty', () => {
  const en = locale('en');
  const ja = locale('ja');
  assert.deepEqual(Object.keys(ja).sort(), Object.keys(en).sort());
  for (const key of Object.keys(en)) {
    assert.deepEqual(placeholders(ja[key]), placeholders(en[key]), key);
    for (const name of placeholders(en[key])) {
      assert.ok(en[key].message.includes(`$${name.toUpperCase()}$`), `en ${key} uses ${name}`);
      assert.ok(ja[key].message.includes(`$${name.toUpperCase()}$`), `ja ${key} uses ${name}`);
    }
    assert.ok(en[key].message.trim() && ja[key].message.trim(), key);
  }
});

test('no text carries invisible break marks: screen readers and copied text would meet them', () => {
  // Zero-width space, word joiner, zero-width no-break space: lines break by CSS instead.
  const invisible = /[\u200B\u2060\uFEFF]/;
  for (const lang of ['en', 'ja']) {
    for (const [key, entry] of Object.entries(locale(lang))) {
      assert.doesNotMatch(entry.message, invisible, `${lang} ${key}`);
    }
  }
  assert.doesNotMatch(read('popup/popup.html'), invisible, 'popup.html');
});

test('no sentence writes a host limit itself: they are substituted from limits.js', () => {
  const limit = /\b(40|16|80)\b/;
  for (const lang of ['en', 'ja']) {
    for (const [key, entry] of Object.entries(locale(lang))) {
      assert.doesNotMatch(entry.message, limit, `${lang} ${key}`);
    }
  }
});

test('every key the extension asks for exists', () => {
  const en = locale('en');
  const used = new Set();
  const popupScripts = readdirSync(new URL('popup/', root))
      .filter((name) => name.endsWith('.js')).map((name) => read(`popup/${name}`));
  const sources = [read('popup/popup.html'), read('manifest.json'),
                   read('content/region-picker.js'), read('background/feedback.js'),
                   ...popupScripts];
  for (const source of sources) {
    for (const [, key] of source.matchAll(/data-i18n(?:-label)?="(\w+)"/g)) used.add(key);
    for (const [, key] of source.matchAll(/__MSG_(\w+)__/g)) used.add(key);
    for (const [, key] of source.matchAll(/(?:\bt|getMessage)\('(\w+)'/g)) used.add(key);
  }
  // The sentences of outcomes, as lists of a key and its substitutions.
  for (const [, key] of read('shared/status-text.js').matchAll(/\['(\w+)'/g)) used.add(key);
  const codes = read('shared/errors.js').matchAll(/'([a-z]+(?:-[a-z]+)+)': 'error\w+'/g);
  for (const [, code] of codes) used.add(messageKeyFor(code));
  assert.ok(used.size > 40, `found only ${used.size} keys`);
  for (const key of used) assert.ok(en[key], `missing message ${key}`);
});

test('the Helper window names "Check connection" as the popup does', () => {
  // After Install it tells the user which control to choose.
  const helper = readFileSync(new URL('../../installer/window/status_texts.cpp', import.meta.url),
                              'utf8');
  assert.ok(helper.includes(`choose ${locale('en').checkConnection.message}.`), 'en');
  assert.ok(helper.includes(`「${locale('ja').checkConnection.message}」`), 'ja');
});

function luminance(hex) {
  const channels = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  const [r, g, b] = channels.map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

function palettes(css) {
  const variables = (block) => Object.fromEntries(
      [...block.matchAll(/--([\w-]+):\s*(#[0-9a-f]{6})/gi)].map(([, name, value]) => [name, value]));
  const light = variables(css.slice(0, css.indexOf('@media')));
  const darkBlock = css.slice(css.indexOf('prefers-color-scheme: dark'));
  return {light, dark: {...light, ...variables(darkBlock.slice(0, darkBlock.indexOf('}\n}')))}};
}

test('text colours reach 4.5:1 on their backgrounds in light and dark', () => {
  const pairs = [
    ['text', 'background'], ['text', 'surface'], ['muted', 'background'], ['muted', 'surface'],
    ['accent-text', 'accent'], ['accent', 'background'], ['danger', 'background'],
  ];
  const {light, dark} = palettes(read('popup/popup.css'));
  assert.notEqual(light.background, dark.background, 'dark has a palette of its own');
  for (const [scheme, palette] of Object.entries({light, dark})) {
    for (const [text, background] of pairs) {
      const ratio = contrast(palette[text], palette[background]);
      assert.ok(ratio >= 4.5, `${scheme}: ${text} on ${background} is ${ratio.toFixed(2)}:1`);
    }
    // The focus ring and borders are not text: 3:1 is their bar.
    assert.ok(contrast(palette.focus, palette.background) >= 3, `${scheme}: focus ring`);
    assert.ok(contrast(palette.border, palette.background) >= 3, `${scheme}: borders`);
  }
});

test('the note a shortcut leaves on the page wears the popup\'s colours', async () => {
  const {toastColours} = await import('../../extension/background/toast-style.js');
  const popup = palettes(read('popup/popup.css'));
  for (const scheme of ['light', 'dark']) {
    for (const [name, value] of Object.entries(toastColours[scheme])) {
      assert.equal(value, popup[scheme][name], `${scheme} ${name}`);
    }
  }
});
