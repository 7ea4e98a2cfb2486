// A shortcut's outcome is shown where the user is, on a fake browser: a note on a page
// that takes scripts (taken away before any screenshot), the action's title and badge on
// one that does not, and nothing from the popup, which shows outcomes itself.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {installFakeBrowser, locale, messageOf, shot, until} from './fake-browser.mjs';

const browser = installFakeBrowser();
const store = await import('../../extension/shared/tray-store.js');
await import('../../extension/worker.js');
const en = locale('en');
const says = (key, ...values) => messageOf(en, key, values.map(String));

const webPage = {id: 7, windowId: 1, title: 'A page', url: 'https://example.com/'};
const browserPage = {id: 8, windowId: 1, title: 'Settings', url: 'chrome://settings/'};

browser.host = (() => {
  let count = 0;
  return (message) => {
    if (message.op === 'hello') return {ok: true, protocol: 1};
    if (message.op === 'begin') count = message.count;
    return message.op === 'commit' ? {ok: true, count} : {ok: true};
  };
})();

async function press(command, tab, settled) {
  browser.seen.length = 0;
  const start = Date.now();
  for (const listener of chrome.commands.onCommand.listeners) listener(command, tab);
  await until(async () => ((await store.readState('status'))?.at ?? 0) >= start &&
              settled(browser.seen), `the outcome of ${command}`);
  return [...browser.seen];
}

const any = (kind) => (seen) => seen.some(([what]) => what === kind);

test('on a web page a shortcut leaves its sentences in order, never in a screenshot', async () => {
  await store.clearTray();
  await store.writeState('afterCopy', 'keep');
  // Under node every screenshot fails: the refusal is the outcome to show.
  const capture = await press('capture-visible', webPage, any('note'));
  assert.deepEqual(capture, [['note hidden'], ['screenshot'],
                             ['note', says('errorCaptureFailed', 'no screenshots under node')]]);

  await store.addShots([shot('first'), shot('second')]);
  const copy = await press('copy-tray', webPage,
                           (seen) => seen.filter(([what]) => what === 'note').length === 2);
  assert.deepEqual(copy, [['note', says('copying')], ['note', says('copiedMany', 2, 'Ctrl+V')]]);
});

test('where the page takes no script, or cannot show the note, the action tells', async () => {
  await store.clearTray();
  await store.addShots([shot('only')]);
  // A browser page is known by its address, before any script is tried; the web page
  // here takes the script but shows nothing (a page in a state no popover shows in).
  browser.pageShowsNotes = false;
  const cases = [
    ['a browser page refused', 'capture-visible', browserPage,
     says('errorCaptureRestricted', browserPage.url), '!'],
    ['a copy from a browser page', 'copy-tray', browserPage,
     says('copiedOne', 'Ctrl+V'), null],
    ['a page that shows nothing above it', 'copy-tray', webPage,
     says('copiedOne', 'Ctrl+V'), null],
  ];
  for (const [name, command, tab, sentence, badge] of cases) {
    const seen = await press(command, tab, (events) => events.some(
        ([what, text]) => what === 'title' && text.includes(sentence)));
    assert.ok(seen.some(([what, text]) => what === 'title' && text === `Lumensnap: ${sentence}`),
              `${name}: ${JSON.stringify(seen)}`);
    assert.deepEqual(seen.filter(([what]) => what === 'tab badge').at(-1), ['tab badge', badge],
                     name);
  }
  browser.pageShowsNotes = true;
});

test('the popup\'s own actions leave no note: it shows the outcome itself', async () => {
  await store.clearTray();
  await store.addShots([shot('only')]);
  browser.seen.length = 0;
  assert.deepEqual(await browser.fromPopup({type: 'copy', tabId: webPage.id}), {ok: true});
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.deepEqual(browser.seen.filter(([what]) => what === 'note' || what === 'title'), []);
});
