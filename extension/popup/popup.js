// The action's popup: the tray, the capture buttons, "Copy" with its progress, the
// last outcome, and "Check connection". The tray is read from IndexedDB; the worker
// does captures and copies and speaks to the helper. Here the controls are wired to the
// store and the worker; the tray's list and the status line are modules of their own.
import {errorSentence} from '../shared/errors.js';
import {listen, showTrayCount} from '../shared/events.js';
import {sizeText} from '../shared/format.js';
import {maxBatchBytes, maxImageBytes, maxImages, trayBytes} from '../shared/limits.js';
import {clearTray, listSummaries, moveShot, readState, removeShot, removeShots, writeState}
  from '../shared/tray-store.js';
import {setWholePageSetting, wholePageSetting} from '../shared/whole-page-setting.js';
import {$, focusNearest, holdsFocus, t} from './page.js';
import {createStatusLine} from './status-line.js';
import {createTrayList} from './tray-list.js';

const statusLine = createStatusLine();
const say = statusLine.say;
const list = createTrayList({move: moveTo, remove: removeAt});
let tray = [];

function localize() {
  // The language of the texts shown, which is not always the browser's own: a
  // Chromium without its Japanese pack still gives an extension its Japanese texts.
  document.documentElement.lang = t('languageTag');
  for (const element of document.querySelectorAll('[data-i18n]')) {
    element.textContent = t(element.dataset.i18n);
  }
  for (const element of document.querySelectorAll('[data-i18n-label]')) {
    element.setAttribute('aria-label', t(element.dataset.i18nLabel));
  }
}

function render() {
  $('count').textContent = t('countLabel', tray.length, maxImages);
  $('size').textContent = t('sizeLabel', sizeText(trayBytes(tray)), sizeText(maxBatchBytes),
                            sizeText(maxImageBytes));
  const leaving = holdsFocus($('copy'), $('clear'));
  const copy = $('copy');
  copy.textContent = tray.length === 0 ? t('copyNone')
      : tray.length === 1 ? t('copyOne') : t('copyMany', tray.length);
  copy.disabled = tray.length === 0;
  $('clear').disabled = tray.length === 0;
  $('tray-empty').hidden = tray.length > 0;
  $('tray-help').hidden = tray.length === 0;
  list.show(tray);
  showTrayCount(tray.length);
  if (leaving && document.activeElement?.disabled) focusNearest();
}

// `focusAt`: the item that takes the focus once the tray is shown again.
async function refresh(focusAt = null) {
  tray = await listSummaries();
  render();
  if (focusAt !== null) list.focusItem(focusAt);
}

async function moveTo(id, to) {
  const found = await moveShot(id, to);
  await refresh(found ? to : list.focused());
  if (found) say(t('movedTo', to + 1, tray.length));
}

async function removeAt(id, index) {
  await removeShot(id);
  await refresh(index);
  if (tray.length === 0) $('capture-visible').focus();
  say(t('removed', tray.length));
}

async function activeTabId() {
  const [tab] = await chrome.tabs.query({active: true, currentWindow: true});
  return tab?.id;
}

async function ask(type) {
  const reply = await chrome.runtime.sendMessage({type, tabId: await activeTabId()});
  if (reply && !reply.ok) {
    statusLine.show({kind: 'error', code: reply.code, detail: reply.detail, values: reply.values});
  }
  return reply;
}

// The answer goes to the status line alone: "Try again" and the question after a copy
// stay, as they belong to the last copy, which the check does not change. The button
// is never disabled, so the focus stays on it; a press while one check runs is ignored.
let checking = false;

async function checkConnection() {
  if (checking) return;
  checking = true;
  say(t('checkingConnection'));
  try {
    const reply = await chrome.runtime.sendMessage({type: 'check-connection'});
    if (reply?.ok) say(t('connectedHelper', reply.version));
    else say(t(...errorSentence({code: reply?.code ?? 'unexpected', detail: reply?.detail})), true);
  } catch (error) {
    say(t(...errorSentence({code: 'unexpected', detail: String(error?.message ?? error)})), true);
  } finally {
    checking = false;
  }
}

async function chooseAfterCopy(clear) {
  if ($('remember').checked) {
    const setting = clear ? 'clear' : 'keep';
    await writeState('afterCopy', setting);
    $('after-copy').value = setting;
  }
  if (clear) {
    // Only what was copied: a screenshot taken since then has not been on the clipboard.
    // (A status stored before copies named their screenshots clears the whole tray.)
    const copied = statusLine.last()?.copied;
    if (copied) await removeShots(copied);
    else await clearTray();
    await refresh();
    say(tray.length === 0 ? t('cleared') : t('clearedCopied', tray.length));
  }
  const leaving = holdsFocus($('choice'));
  $('choice').hidden = true;
  if (leaving) focusNearest();
  if (statusLine.last()) await writeState('status', {...statusLine.last(), choose: false});
}

async function showShortcuts() {
  const order = ['capture-visible', 'capture-region', 'copy-tray', '_execute_action'];
  const commands = (await chrome.commands.getAll())
      .sort((a, b) => order.indexOf(a.name) - order.indexOf(b.name));
  const rows = commands.map((command) => {
    const dt = document.createElement('dt');
    dt.textContent = command.description || t('commandOpenPopup');
    const dd = document.createElement('dd');
    dd.textContent = command.shortcut || t('shortcutUnset');
    return [dt, dd];
  });
  $('shortcuts').replaceChildren(...rows.flat());
}

// Firefox keeps its shortcut settings in a page no extension may open by address, and
// opens it itself when asked; Chromium's may be opened in a tab.
function openShortcutSettings() {
  if (chrome.commands.openShortcutSettings) chrome.commands.openShortcutSettings();
  else chrome.tabs.create({url: 'chrome://extensions/shortcuts'});
}

function wire() {
  $('capture-visible').addEventListener('click', () => ask('capture-visible'));
  $('capture-page').addEventListener('click', () => ask('capture-page'));
  $('capture-region').addEventListener('click', async () => {
    say(t('pickRegion'));
    // The page needs the pointer: the popup steps aside once the picker is there. The
    // reply decides; the status shown may be an old outcome.
    const reply = await ask('capture-region');
    if (reply?.ok) window.close();
  });
  $('copy').addEventListener('click', () => ask('copy'));
  $('retry').addEventListener('click', () => ask('copy'));
  $('clear').addEventListener('click', async () => {
    await clearTray();
    await refresh();
    say(t('cleared'));
  });
  $('keep').addEventListener('click', () => chooseAfterCopy(false));
  $('clear-after').addEventListener('click', () => chooseAfterCopy(true));
  $('after-copy').addEventListener('change', (event) => writeState('afterCopy', event.target.value));
  $('whole-page').addEventListener('change', (event) => setWholePageSetting(event.target.value));
  $('check-connection').addEventListener('click', checkConnection);
  $('change-shortcuts').addEventListener('click', openShortcutSettings);
  listen((event) => {
    if (event.type === 'tray') refresh();
    else if (event.type === 'progress') statusLine.progress(event);
    else if (event.type === 'status') statusLine.show(event.status);
  });
}

// Asked of the worker, not read from the store: the question wakes a worker that was
// stopped, and it first turns a copy that died with the last one into a failure. Read
// directly, such a copy would show its progress bar for ever.
async function lastOutcome() {
  try {
    const reply = await chrome.runtime.sendMessage({type: 'status'});
    if (reply?.ok) return reply.status;
  } catch {
    // No worker to answer (the extension is being reloaded): the stored outcome is all.
  }
  const stored = await readState('status');
  return stored?.kind === 'copying' ? null : stored;
}

async function start() {
  localize();
  wire();
  const platform = await chrome.runtime.getPlatformInfo();
  statusLine.setPlatform(platform.os);
  $('after-copy').value = (await readState('afterCopy')) ?? 'ask';
  $('whole-page').value = await wholePageSetting();
  await refresh();
  statusLine.show(await lastOutcome());
  await showShortcuts();
  document.body.dataset.ready = 'true';
}

start();
