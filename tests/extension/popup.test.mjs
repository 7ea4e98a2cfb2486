// The popup and the worker together under node, on a fake browser: the popup's
// decisions that depend on the worker's reply and on what a copy sent.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {installFakeBrowser, locale, messageOf, shot, until} from './fake-browser.mjs';

const browser = installFakeBrowser();
const store = await import('../../extension/shared/tray-store.js');
// An error from an earlier session, still stored when the popup opens.
await store.writeState('status', {kind: 'error', code: 'host-busy', at: 1});
await import('../../extension/worker.js');
browser.popupReply = (message) => browser.fromPopup(message);
await import('../../extension/popup/popup.js');
await until(() => document.body.dataset.ready === 'true', 'the popup');

const $ = (id) => document.getElementById(id);
const english = locale('en');
const titles = async () => (await store.listSummaries()).map((item) => item.title);

test('the popup steps aside when the region picker started, and only then', async () => {
  const cases = [
    ['a page that refuses scripts', true, false],
    ['a page that takes the picker, with an old error stored', false, true],
  ];
  for (const [name, refuses, closes] of cases) {
    browser.closed = false;
    browser.pageRefuses = refuses;
    await $('capture-region').dispatch('click');
    assert.equal(browser.closed, closes, name);
  }
  assert.equal($('status').textContent, messageOf(english, 'errorCaptureRestricted'));
});

test('"Clear the tray" after a copy keeps a screenshot taken during it', async () => {
  await store.clearTray();
  await store.addShots([shot('first'), shot('second')]);
  await store.writeState('afterCopy', 'ask');
  let count = 0;
  browser.host = async (message) => {
    if (message.op === 'hello') return {ok: true, protocol: 1};
    if (message.op === 'begin') count = message.count;
    if (message.op === 'endImage' && message.index === 2) {
      await store.addShots([shot('taken during the copy')]);
    }
    return message.op === 'commit' ? {ok: true, count} : {ok: true};
  };
  await $('copy').dispatch('click');
  await until(() => !$('choice').hidden, 'the question after the copy');
  await $('clear-after').dispatch('click');
  assert.deepEqual(await titles(), ['taken during the copy']);
  assert.equal($('status').textContent, messageOf(english, 'clearedCopied', [1]));
  assert.equal($('count').textContent, '1 of 40 screenshots');
  assert.equal($('size').textContent, '1 KiB of 80 MiB (each at most 16 MiB)');
});

test('a browser page refuses all three captures with one sentence, and none is taken', async () => {
  await store.clearTray();
  await store.addShots([shot('kept')]);
  browser.pageRefuses = true;
  browser.screenshots = 0;
  for (const button of ['capture-visible', 'capture-page', 'capture-region']) {
    $('status').textContent = '';
    await $(button).dispatch('click');
    assert.equal($('status').textContent, messageOf(english, 'errorCaptureRestricted'), button);
    assert.equal(browser.screenshots, 0, `${button}: a screenshot was taken`);
  }
  assert.deepEqual(await titles(), ['kept']);
  browser.pageRefuses = false;
});

test('a whole page that does not fit says how many it needs and how many fit', async () => {
  const screen = {scrollX: 0, scrollY: 0, viewportWidth: 800, viewportHeight: 600,
                  devicePixelRatio: 1};
  const view = {x: 0, y: 0, width: 800, height: 600};
  // One screenshot a screen: as one image, such a page would fit.
  await store.writeState('wholePage', 'screens');
  const cases = [
    [35, 9, 'This page needs 9 screenshots, but the tray has room for only 5 more (at most 40 ' +
     'in one copy). Copy or remove some first; nothing was added.'],
    [40, 2, 'The tray already holds 40 screenshots, the most one copy can take. Copy or remove ' +
     'some first; nothing was added.'],
  ];
  for (const [inTray, screens, expected] of cases) {
    await store.clearTray();
    await store.addShots(Array.from({length: inTray}, (_, i) => shot(`shot ${i}`)));
    browser.pageRefuses = false;
    browser.pageMetrics = {...screen, pageHeight: screens * screen.viewportHeight,
                           scroll: {kind: 'document', top: 0, height: screens * 600, view}};
    await $('capture-page').dispatch('click');
    assert.equal($('status').textContent, expected, `${inTray} in the tray`);
    assert.equal((await store.listSummaries()).length, inTray, `${inTray}: nothing added`);
  }
  await store.writeState('wholePage', null);
});

test('a whole page whose size is not usable is refused with a sentence, nothing added', async () => {
  await store.clearTray();
  await store.addShots([shot('kept')]);
  const cases = [
    ['a viewport of no height', 1800, 0],
    ['a page of negative height', -1, 600],
    ['a page of no number', NaN, 600],
  ];
  for (const [name, height, viewHeight] of cases) {
    browser.pageMetrics = {scrollX: 0, scrollY: 0, viewportWidth: 800, devicePixelRatio: 1,
                           pageHeight: height, viewportHeight: viewHeight,
                           scroll: {kind: 'document', top: 0, height,
                                    view: {x: 0, y: 0, width: 800, height: viewHeight}}};
    await $('capture-page').dispatch('click');
    assert.equal($('status').textContent, messageOf(english, 'errorPageUnmeasurable'), name);
    assert.deepEqual(await titles(), ['kept'], name);
  }
});

// As the worker tells the popup.
const {channelName} = await import('../../extension/shared/events.js');
const tell = (event) => new BroadcastChannel(channelName).postMessage(event);

test('the focus goes to a control still there when the one that held it goes', async () => {
  // As popup.html nests them.
  const inChoice = ['choice', 'keep', 'clear-after', 'remember'].map($);
  $('choice').contains = (element) => inChoice.includes(element);
  const accepting = async (message) => {
    if (message.op === 'hello') return {ok: true, protocol: 1};
    return message.op === 'commit' ? {ok: true, count: 1} : {ok: true};
  };
  const retryFailedCopy = async () => {
    tell({type: 'status', status: {kind: 'error', code: 'host-busy'}});
    await until(() => !$('retry').hidden, 'Try again');
    $('retry').focus();
    browser.host = accepting;
    await $('retry').dispatch('click');
    await until(() => $('status').textContent === messageOf(english, 'copiedOne', ['Ctrl+V']),
                'the copy');
  };
  const cases = [
    ['"Clear all"', 'keep', async () => {
      $('clear').focus();
      await $('clear').dispatch('click');
    }, 'capture-visible'],
    ['a successful "Try again", the tray kept', 'keep', retryFailedCopy, 'copy'],
    ['a successful "Try again", the tray cleared', 'clear', async () => {
      await retryFailedCopy();
      await until(() => $('copy').disabled, 'the cleared tray');
    }, 'capture-visible'],
    ['"Keep the tray" after a copy', 'ask', async () => {
      await retryFailedCopy();
      await until(() => !$('choice').hidden, 'the question');
      $('keep').focus();
      await $('keep').dispatch('click');
    }, 'copy'],
  ];
  for (const [name, after, act, expected] of cases) {
    await store.clearTray();
    await store.addShots([shot('kept')]);
    await store.writeState('afterCopy', after);
    tell({type: 'tray'});
    await until(() => !$('copy').disabled, `${name}: the tray`);
    await act();
    assert.equal(document.activeElement, $(expected), `${name}: the focus`);
  }
});

test('a screenshot is moved by its id, whatever changed in the tray since it was shown', async () => {
  const altDown = (index) => {
    const li = $('tray').children[index];
    return $('tray').dispatch('keydown', {target: {closest: () => li}, key: 'ArrowDown',
                                          altKey: true, preventDefault() {}});
  };
  const cases = [
    ['the one shown first was removed meanwhile', 0, ['B', 'C']],
    ['the one shown second, after one removed before it', 1, ['C', 'B']],
  ];
  for (const [name, index, expected] of cases) {
    await store.clearTray();
    await store.addShots([shot('A'), shot('B'), shot('C')]);
    tell({type: 'tray'});
    await until(() => $('tray').children.length === 3, `${name}: the tray`);
    // Gone from the store, the popup not yet told.
    const [first] = await store.listSummaries();
    await store.removeShot(first.id);
    await altDown(index);
    assert.deepEqual(await titles(), expected, name);
  }
});

test('each item of the tray is named with its position and its page\'s title', async () => {
  await store.clearTray();
  await store.addShots([shot('Release notes'), shot('Dashboard'), shot('')]);
  tell({type: 'tray'});
  await until(() => $('tray').children.length === 3, 'the tray');
  const names = $('tray').children.map((li) => li.getAttribute('aria-label'));
  assert.deepEqual(names, [
    'Screenshot 1 of 3: Release notes, 10 × 10, 1 KiB',
    'Screenshot 2 of 3: Dashboard, 10 × 10, 1 KiB',
    'Screenshot 3 of 3: Untitled page, 10 × 10, 1 KiB',
  ]);
  const japanese = locale('ja');
  assert.equal(messageOf(japanese, 'itemLabel', [2, 3, 10, 10, '1 KiB', 'Dashboard']),
               '3枚中2枚目：「Dashboard」、10 × 10、1 KiB');
});

test('"Check connection" says hello to the helper and tells what it answered', async () => {
  const notFound = (text) => () => {
    throw new Error(text);
  };
  const hello = {ok: true, origin: 'chrome-extension://x/', platform: 'Linux', protocol: 1};
  const unexpected = messageOf(english, 'errorHelperUnexpected');
  const cases = [
    ['the helper answers', () => ({...hello, version: '0.4.2'}),
     'Connected: Lumensnap helper 0.4.2 answers.'],
    ['no helper in Chromium', notFound('Specified native messaging host not found.'),
     messageOf(english, 'errorHostNotFound')],
    ['no helper in Firefox', notFound('No such native application com.lumensnap.bridge'),
     messageOf(english, 'errorHostNotFound')],
    ['an older protocol', () => ({...hello, protocol: 0, version: '0.1.0'}),
     messageOf(english, 'errorProtocolMismatch')],
    ['no version', () => hello, unexpected],
    ['a version that is no text', () => ({...hello, version: 4}), unexpected],
    ['a version with markup', () => ({...hello, version: '<b>1</b>'}), unexpected],
    ['a refusal', () => ({ok: false, error: 'Unknown operation.'}), unexpected],
    ['an exit without a word', notFound('Native host has exited.'), unexpected],
  ];
  // An outcome of the last copy, which a popup opened later must still show.
  const stored = {kind: 'error', code: 'host-busy', at: 1};
  await store.writeState('status', stored);
  for (const [name, host, expected] of cases) {
    browser.host = host;
    browser.hostHeard.length = 0;
    await $('check-connection').dispatch('click');
    assert.equal($('status').textContent, expected, name);
    assert.equal($('status').classList.contains('error'), !expected.startsWith('Connected'),
                 `${name}: shown as an error`);
    assert.deepEqual(browser.hostHeard, [{op: 'hello', v: 1}], `${name}: what the host heard`);
    assert.equal(browser.portsOpen, 0, `${name}: a port left open`);
  }
  assert.deepEqual(await store.readState('status'), stored);
});

test('"Check connection" during a copy is refused and leaves the copy alone', async () => {
  await store.clearTray();
  await store.addShots([shot('first'), shot('second')]);
  await store.writeState('afterCopy', 'keep');
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  browser.host = async (message) => {
    if (message.op === 'hello') return {ok: true, protocol: 1, version: '0.4.2'};
    if (message.op === 'endImage') await held;
    return message.op === 'commit' ? {ok: true, count: 2} : {ok: true};
  };
  browser.hostHeard.length = 0;
  const copied = $('copy').dispatch('click');
  await until(() => browser.hostHeard.some((m) => m.op === 'endImage'), 'the copy under way');
  await $('check-connection').dispatch('click');
  assert.equal($('status').textContent, messageOf(english, 'errorCheckWhileCopying'));
  assert.deepEqual(browser.hostHeard.filter((m) => m.op === 'hello'), [{op: 'hello', v: 1}],
                   'a second hello reached a host');
  release();
  await copied;
  await until(() => $('status').textContent === messageOf(english, 'copiedMany', [2, 'Ctrl+V']),
              'the copy\'s outcome');
  assert.equal((await store.readState('status')).count, 2);
});
