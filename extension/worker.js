// The service worker: captures, the copy, the shortcuts. Listeners are registered at
// the top level so that an event wakes a stopped worker and finds them; nothing that
// matters is kept in this worker's memory.
import {captureRegion, captureVisible, captureWholePage, startRegionPicker}
  from './background/capture.js';
import {checkConnection} from './background/check-connection.js';
import {copyTray} from './background/copy-tray.js';
import {showOutcome, withPageClear} from './background/feedback.js';
import {LumensnapError, asLumensnapError} from './shared/errors.js';
import {announce, showTrayCount} from './shared/events.js';
import {maxImages} from './shared/limits.js';
import {regionInViewport} from './shared/region.js';
import {addShots, listSummaries, readState, removeShots, writeState} from './shared/tray-store.js';
import {wholePageSetting} from './shared/whole-page-setting.js';

// A copy or a whole-page capture still recorded as under way belonged to a worker that
// was stopped: it ended with that worker (the host abandoned its batch when the port
// closed). The popup would otherwise show its progress for ever.
const recovered = (async () => {
  const [transfer, status] = await Promise.all([readState('transfer'), readState('status')]);
  if (transfer?.state === 'copying') {
    await writeState('transfer', {state: 'failed', code: 'copy-interrupted', at: Date.now()});
  }
  if (transfer?.state === 'copying' || status?.kind === 'copying') {
    await report({kind: 'error', code: 'copy-interrupted'});
  } else if (status?.kind === 'capturing-page') {
    await report({kind: 'error', code: 'capture-interrupted'});
  }
})().catch(() => {
  // Every action waits for this: should the store refuse it, they still run, and each
  // meets the store on its own and says how that went.
});

// The last outcome is kept for a popup opened later. Without a popup (a shortcut, or a
// region the popup stepped aside for) it also shows on `page`, the tab the user is on.
async function report(status, page) {
  await writeState('status', {...status, at: Date.now()});
  announce({type: 'status', status});
  if (page) showOutcome(page, status);
}

// `visibleOnly`: a whole page of which only the visible part could be taken.
async function addToTray(shots, page, visibleOnly = false) {
  const count = await addShots(shots);
  showTrayCount(count);
  announce({type: 'tray'});
  await report({kind: 'captured', added: shots.length, count, ...(visibleOnly && {visibleOnly})},
               page);
}

// A note of an earlier outcome is never part of a screenshot.
const actions = {
  async 'capture-visible'(tab, message, page) {
    await addToTray(await withPageClear(tab, () => captureVisible(tab)), page);
  },
  async 'capture-page'(tab, message, page) {
    const tray = await listSummaries();
    await report({kind: 'capturing-page'});
    const room = maxImages - tray.length;
    const setting = await wholePageSetting();
    const {shots, visibleOnly} =
        await withPageClear(tab, () => captureWholePage(tab, room, setting));
    await addToTray(shots, page, visibleOnly);
  },
  async 'capture-region'(tab) {
    await writeState('picking', {tabId: tab.id});
    await withPageClear(tab, () => startRegionPicker(tab));
  },
  async 'region-chosen'(tab, message, page) {
    const picking = await readState('picking');
    if (picking?.tabId !== tab.id) return;
    await writeState('picking', null);
    const rect = regionInViewport(message.rect, message.viewport);
    if (!rect) throw new LumensnapError('region-invalid', JSON.stringify(message.rect ?? null));
    const width = message.viewport.width;
    await addToTray(await withPageClear(tab, () => captureRegion(tab, rect, width)), page);
  },
  async 'region-cancelled'(tab, message, page) {
    await writeState('picking', null);
    await report({kind: 'cancelled'}, page);
  },
  async copy(tab, message, page) {
    await report({kind: 'copying'}, page);
    const {reply, copied} = await copyTray();
    const after = (await readState('afterCopy')) ?? 'ask';
    if (after === 'clear') {
      showTrayCount(await removeShots(copied));
      announce({type: 'tray'});
    }
    // The ids let a later "Clear the tray" remove these and nothing captured since.
    await report({kind: 'copied', count: reply.count, choose: after === 'ask', copied}, page);
  },
};

// `page`: the tab that shows the outcome, when no popup does.
async function run(action, tab, message, page = null) {
  await recovered;
  try {
    await actions[action](tab, message, page);
    return {ok: true};
  } catch (error) {
    const failure = asLumensnapError(error);
    const {code, detail, values} = failure;
    await report({kind: 'error', code, detail, values}, page);
    return {ok: false, code, detail, values};
  }
}

const commandActions = {
  'capture-visible': 'capture-visible',
  'capture-region': 'capture-region',
  'copy-tray': 'copy',
};

chrome.commands.onCommand.addListener((command, tab) => {
  const action = commandActions[command];
  if (action) run(action, tab, undefined, tab);
});

const extensionOrigin = new URL(chrome.runtime.getURL('')).origin;
const popupActions = new Set(['capture-visible', 'capture-page', 'capture-region', 'copy']);

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  const fromExtensionPage = sender.url && new URL(sender.url).origin === extensionOrigin;
  if (fromExtensionPage && popupActions.has(message?.type)) {
    // A tab closed meanwhile leaves the action without one: it fails with its own error.
    const tab = message.tabId === undefined ? Promise.resolve(null)
        : chrome.tabs.get(message.tabId).catch(() => null);
    tab.then((found) => run(message.type, found)).then(sendResponse);
    return true;
  }
  // "Check connection" answers only the popup that asked.
  if (fromExtensionPage && message?.type === 'check-connection') {
    checkConnection().then(sendResponse);
    return true;
  }
  // A popup that opens asks for the last outcome: the question wakes a stopped worker,
  // which first settles whatever that worker left under way.
  if (fromExtensionPage && message?.type === 'status') {
    recovered.then(() => readState('status'))
        .then((status) => sendResponse({ok: true, status: status ?? null}),
              () => sendResponse({ok: false}));
    return true;
  }
  // The region picker, from inside the page the user is choosing on.
  if (!fromExtensionPage && sender.tab &&
      (message?.type === 'region-chosen' || message?.type === 'region-cancelled')) {
    run(message.type, sender.tab, message, sender.tab).then(sendResponse);
    return true;
  }
  return false;
});

// The browser keeps no badge across its own restart nor across an update or reload of
// the extension; the tray it counts is stored. A store that cannot be read has no count
// to give: the badge stays empty.
function restoreBadge() {
  listSummaries().then((tray) => showTrayCount(tray.length)).catch(() => {});
}

chrome.runtime.onStartup.addListener(restoreBadge);
chrome.runtime.onInstalled.addListener(restoreBadge);
