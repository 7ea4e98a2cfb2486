// The service worker: captures, the copy, the shortcuts. Listeners are registered at
// the top level so that an event wakes a stopped worker and finds them; nothing that
// matters is kept in this worker's memory.
import {captureRegion, captureVisible, captureWholePage, startRegionPicker}
  from './background/capture.js';
import {checkConnection} from './background/check-connection.js';
import {copyTray} from './background/copy-tray.js';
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
})().catch(() => {});

// The last outcome is kept for a popup opened later (a shortcut works without one).
async function report(status) {
  await writeState('status', {...status, at: Date.now()});
  announce({type: 'status', status});
}

// `visibleOnly`: a whole page of which only the visible part could be taken.
async function addToTray(shots, visibleOnly = false) {
  const count = await addShots(shots);
  showTrayCount(count);
  announce({type: 'tray'});
  await report({kind: 'captured', added: shots.length, count, ...(visibleOnly && {visibleOnly})});
}

const actions = {
  async 'capture-visible'(tab) {
    await addToTray(await captureVisible(tab));
  },
  async 'capture-page'(tab) {
    const tray = await listSummaries();
    await report({kind: 'capturing-page'});
    const {shots, visibleOnly} =
        await captureWholePage(tab, maxImages - tray.length, await wholePageSetting());
    await addToTray(shots, visibleOnly);
  },
  async 'capture-region'(tab) {
    await writeState('picking', {tabId: tab.id});
    await startRegionPicker(tab);
  },
  async 'region-chosen'(tab, message) {
    const picking = await readState('picking');
    if (picking?.tabId !== tab.id) return;
    await writeState('picking', null);
    const rect = regionInViewport(message.rect, message.viewport);
    if (!rect) throw new LumensnapError('region-invalid', JSON.stringify(message.rect ?? null));
    await addToTray(await captureRegion(tab, rect, message.viewport.width));
  },
  async 'region-cancelled'() {
    await writeState('picking', null);
    await report({kind: 'cancelled'});
  },
  async copy() {
    await report({kind: 'copying'});
    const {reply, copied} = await copyTray();
    const after = (await readState('afterCopy')) ?? 'ask';
    if (after === 'clear') {
      showTrayCount(await removeShots(copied));
      announce({type: 'tray'});
    }
    // The ids let a later "Clear the tray" remove these and nothing captured since.
    await report({kind: 'copied', count: reply.count, choose: after === 'ask', copied});
  },
};

async function run(action, tab, message) {
  await recovered;
  try {
    await actions[action](tab, message);
    return {ok: true};
  } catch (error) {
    const failure = asLumensnapError(error);
    const {code, detail, values} = failure;
    await report({kind: 'error', code, detail, values});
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
  if (action) run(action, tab);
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
    run(message.type, sender.tab, message).then(sendResponse);
    return true;
  }
  return false;
});

// The browser keeps no badge across its own restart nor across an update or reload of
// the extension; the tray it counts is stored.
function restoreBadge() {
  listSummaries().then((tray) => showTrayCount(tray.length)).catch(() => {});
}

chrome.runtime.onStartup.addListener(restoreBadge);
chrome.runtime.onInstalled.addListener(restoreBadge);
