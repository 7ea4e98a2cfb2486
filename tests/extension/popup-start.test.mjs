// A popup opened after the worker was stopped in the middle of something: the popup's
// question starts the worker again, as the browser does, and the worker turns what died
// with the last one into a sentence. No progress is shown for ever.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {installFakeBrowser, locale, messageOf, shot, until} from './fake-browser.mjs';

const browser = installFakeBrowser();
const store = await import('../../extension/shared/tray-store.js');
const english = locale('en');
const $ = (id) => document.getElementById(id);

let starts = 0;

// Nothing runs until the popup opens; its first message starts the worker.
async function openPopupOnStoppedWorker() {
  browser.stopAll();
  const start = ++starts;
  let worker = null;
  browser.popupReply = async (message) => {
    worker ??= import(`../../extension/worker.js?start=${start}`);
    await worker;
    return browser.fromPopup(message);
  };
  // As popup.html has them before the script runs.
  $('progress').hidden = true;
  $('retry').hidden = true;
  $('choice').hidden = true;
  await import(`../../extension/popup/popup.js?start=${start}`);
  await until(() => document.body.dataset.ready === `true`, 'the popup');
  delete document.body.dataset.ready;
}

test('a popup opened after the worker stopped mid-copy shows a failure to retry', async () => {
  await store.addShots([shot('first'), shot('second')]);
  const cases = [
    ['stopped while sending', {state: 'copying', count: 2, startedAt: 1}, {kind: 'copying'},
     'errorCopyInterrupted', true],
    ['stopped before the transfer was recorded', {state: 'copied', count: 2, at: 1},
     {kind: 'copying'}, 'errorCopyInterrupted', true],
    ['stopped during a whole-page capture', null, {kind: 'capturing-page'},
     'errorCaptureInterrupted', false],
  ];
  for (const [name, transfer, status, key, retry] of cases) {
    await store.writeState('transfer', transfer);
    await store.writeState('status', {...status, at: 1});
    await openPopupOnStoppedWorker();
    assert.equal($('progress').hidden, true, `${name}: the progress bar`);
    assert.equal($('status').textContent, messageOf(english, key), name);
    assert.equal($('status').classList.contains('error'), true, name);
    assert.equal($('retry').hidden, !retry, `${name}: Try again`);
    assert.notEqual((await store.readState('transfer'))?.state, 'copying', name);
    assert.equal((await store.readState('status')).code,
                 key === 'errorCopyInterrupted' ? 'copy-interrupted' : 'capture-interrupted',
                 `${name}: the stored outcome`);
    assert.equal((await store.listSummaries()).length, 2, `${name}: the tray is intact`);
  }
});

test('a popup opened while the worker copies shows the copy under way', async () => {
  // Started again, the worker settles the stored copy once; a copy it runs itself stays.
  await store.writeState('status', {kind: 'error', code: 'host-busy', at: 1});
  await openPopupOnStoppedWorker();
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  browser.host = async (message) => {
    if (message.op === 'hello') return {ok: true, protocol: 1};
    if (message.op === 'endImage') await held;
    return message.op === 'commit' ? {ok: true, count: 2} : {ok: true};
  };
  const copied = browser.fromPopup({type: 'copy'});
  await until(async () => (await store.readState('transfer'))?.state === 'copying', 'the copy');
  const reply = await browser.fromPopup({type: 'status'});
  assert.equal(reply.status.kind, 'copying');
  release();
  assert.deepEqual(await copied, {ok: true});
});
