// Which pages take the extension's scripts, and so every kind of capture.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {takesScripts} from '../../extension/shared/page-kind.js';

test('web pages take scripts; the browser\'s own pages and the add-on stores do not', () => {
  const cases = [
    ['https://example.com/a?b#c', true],
    ['http://127.0.0.1:8080/region', true],
    ['file:///home/user/page.html', true],
    ['https://chrome.google.com/search', true],
    ['chrome://settings/', false],
    ['chrome-extension://abcdefghijklmnop/popup.html', false],
    ['about:blank', false],
    ['about:addons', false],
    ['moz-extension://0f0e/popup.html', false],
    ['view-source:https://example.com/', false],
    ['https://chromewebstore.google.com/detail/x', false],
    ['https://chrome.google.com/webstore/detail/x', false],
    ['https://addons.mozilla.org/en-US/firefox/', false],
    ['', false],
    [undefined, false],  // an address the extension may not read
  ];
  for (const [url, expected] of cases) assert.equal(takesScripts(url), expected, String(url));
});
