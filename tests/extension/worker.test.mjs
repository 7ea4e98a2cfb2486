// The service worker under node, on a fake browser: what a copy leaves in the tray,
// and the badge after the browser starts or the extension is installed or updated.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {installFakeBrowser, shot, until} from './fake-browser.mjs';

const browser = installFakeBrowser();
const store = await import('../../extension/shared/tray-store.js');
await import('../../extension/worker.js');

const titles = async () => (await store.listSummaries()).map((item) => item.title);

// A host that takes every batch; `during` runs while the first image is being sent.
function acceptingHost(during = async () => {}) {
  let count = 0;
  return async (message) => {
    if (message.op === 'hello') return {ok: true, protocol: 1};
    if (message.op === 'begin') count = message.count;
    if (message.op === 'endImage' && message.index === 1) await during();
    return message.op === 'commit' ? {ok: true, count} : {ok: true};
  };
}

test('a copy removes exactly what it copied: a capture taken meanwhile stays', async () => {
  // The worker shows the count on the badge when it removes screenshots itself.
  const cases = [
    ['clear', ['taken during the copy'], '1'],
    ['keep', ['first', 'second', 'taken during the copy'], null],
    ['ask', ['first', 'second', 'taken during the copy'], null],
  ];
  for (const [after, left, badge] of cases) {
    browser.badge.length = 0;
    await store.clearTray();
    await store.addShots([shot('first'), shot('second')]);
    await store.writeState('afterCopy', after);
    browser.host = acceptingHost(() => store.addShots([shot('taken during the copy')]));
    const reply = await browser.fromPopup({type: 'copy'});
    assert.deepEqual(reply, {ok: true}, after);
    assert.deepEqual(await titles(), left, after);
    assert.equal(browser.badge.at(-1) ?? null, badge, `${after}: the badge`);
    const status = await store.readState('status');
    assert.equal(status.count, 2, `${after}: two were copied`);
  }
});

test('the badge shows the stored tray after an update, a reload or a browser start', async () => {
  await store.clearTray();
  await store.addShots([shot('one'), shot('two'), shot('three')]);
  const events = [
    ['extension updated or reloaded', chrome.runtime.onInstalled, {reason: 'update'}],
    ['browser updated', chrome.runtime.onInstalled, {reason: 'chrome_update'}],
    ['browser start', chrome.runtime.onStartup, undefined],
  ];
  for (const [name, event, details] of events) {
    browser.badge.length = 0;
    assert.ok(event.listeners.length > 0, `${name}: nobody listens`);
    event.fire(details);
    await until(() => browser.badge.length > 0, `${name}: the badge`);
    assert.deepEqual(browser.badge, ['3'], name);
  }
});
