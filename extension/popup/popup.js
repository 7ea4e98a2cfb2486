// The action's popup: the tray, the capture buttons, "Copy" with its progress, the
// last outcome, and "Check connection". The tray is read from IndexedDB; the worker
// does captures and copies and speaks to the helper.
import {errorSentence, retryable} from '../shared/errors.js';
import {listen, showTrayCount} from '../shared/events.js';
import {sizeText, percent} from '../shared/format.js';
import {maxBatchBytes, maxImageBytes, maxImages, trayBytes} from '../shared/limits.js';
import {clearTray, listSummaries, moveShot, readState, removeShot, removeShots, writeState}
  from '../shared/tray-store.js';
import {setWholePageSetting, wholePageSetting} from '../shared/whole-page-setting.js';

const $ = (id) => document.getElementById(id);
const t = (key, ...substitutions) => chrome.i18n.getMessage(key, substitutions.map(String));

let tray = [];
let focused = 0;
let thumbnails = [];
let pasteKeys = 'Ctrl+V';
let lastStatus = null;
let announcedPercent = -1;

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

function say(text, error = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', error);
}

// Hiding or disabling the control that holds the focus drops it to the page's body, where
// a keyboard user has to start over: the nearest control still there takes it instead.
function holdsFocus(...elements) {
  return elements.some((element) => element.contains(document.activeElement));
}

function focusNearest() {
  const control = [$('copy'), $('capture-visible')].find((c) => !c.disabled && !c.hidden);
  control.focus();
}

// A stored or announced outcome as the sentence the user reads.
function showStatus(status) {
  const leaving = holdsFocus($('retry'), $('choice'));
  applyStatus(status);
  if (leaving && !holdsFocus(...[$('retry'), $('choice')].filter((e) => !e.hidden))) {
    focusNearest();
  }
}

function applyStatus(status) {
  lastStatus = status;
  $('retry').hidden = true;
  $('choice').hidden = true;
  if (!status) return say('');
  switch (status.kind) {
    case 'captured':
      if (status.visibleOnly) return say(t('capturedVisibleOnly', status.count));
      return say(status.added === 1 ? t('capturedOne', status.count)
                                    : t('capturedMany', status.added, status.count));
    case 'capturing-page':
      return say(t('capturingPage'));
    case 'copying':
      announcedPercent = -1;
      $('progress').hidden = false;
      $('progress').removeAttribute('value');
      return say(t('copying'));
    case 'copied':
      $('progress').hidden = true;
      $('choice').hidden = !status.choose;
      return say(status.count === 1 ? t('copiedOne', pasteKeys)
                                    : t('copiedMany', status.count, pasteKeys));
    case 'cancelled':
      return say(t('cancelled'));
    case 'error':
      $('progress').hidden = true;
      $('retry').hidden = !retryable(status.code);
      return say(t(...errorSentence(status)), true);
    default:
      return say('');
  }
}

function showProgress({sent, total}) {
  const value = percent(sent, total);
  $('progress').hidden = false;
  $('progress').value = value;
  // The live region hears every tenth, not every chunk.
  if (Math.floor(value / 10) !== Math.floor(announcedPercent / 10)) {
    announcedPercent = value;
    say(t('copyingProgress', value));
  }
}

function itemElement(item, index) {
  const li = document.createElement('li');
  li.dataset.index = String(index);
  li.draggable = true;
  li.tabIndex = index === focused ? 0 : -1;
  // The page's title tells apart screenshots of one size.
  li.setAttribute('aria-label', t('itemLabel', index + 1, tray.length, item.width, item.height,
                                  sizeText(item.bytes), item.title || t('untitledPage')));

  const number = document.createElement('span');
  number.className = 'number';
  number.textContent = String(index + 1);
  number.setAttribute('aria-hidden', 'true');

  const image = document.createElement('img');
  image.alt = '';
  const url = URL.createObjectURL(item.thumbnail);
  thumbnails.push(url);
  image.src = url;

  const details = document.createElement('span');
  details.className = 'details';
  details.setAttribute('aria-hidden', 'true');
  details.textContent = `${item.width} × ${item.height} · ${sizeText(item.bytes)}` +
      (item.title ? ` · ${item.title}` : '');

  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'remove';
  remove.tabIndex = li.tabIndex;
  remove.textContent = '×';
  remove.setAttribute('aria-label', t('removeLabel', index + 1));
  remove.addEventListener('click', () => removeAt(index));

  li.append(number, image, details, remove);
  return li;
}

function render() {
  for (const url of thumbnails) URL.revokeObjectURL(url);
  thumbnails = [];
  focused = Math.max(0, Math.min(focused, tray.length - 1));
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
  $('tray').replaceChildren(...tray.map(itemElement));
  showTrayCount(tray.length);
  if (leaving && document.activeElement?.disabled) focusNearest();
}

async function refresh(focusAfter = false) {
  tray = await listSummaries();
  render();
  if (focusAfter) focusItem(focused);
}

function focusItem(index) {
  const items = $('tray').children;
  if (items.length === 0) return;
  focused = Math.max(0, Math.min(index, items.length - 1));
  for (const [i, li] of [...items].entries()) {
    li.tabIndex = i === focused ? 0 : -1;
    li.querySelector('.remove').tabIndex = li.tabIndex;
  }
  items[focused].focus();
}

async function moveTo(from, to) {
  if (to < 0 || to >= tray.length || from === to) return;
  await moveShot(from, to);
  focused = to;
  await refresh(true);
  say(t('movedTo', to + 1, tray.length));
}

async function removeAt(index) {
  const item = tray[index];
  if (!item) return;
  await removeShot(item.id);
  focused = index;
  await refresh(true);
  if (tray.length === 0) $('capture-visible').focus();
  say(t('removed', tray.length));
}

function onTrayKey(event) {
  const li = event.target.closest('li');
  if (!li) return;
  const index = Number(li.dataset.index);
  const step = {ArrowUp: -1, ArrowDown: 1}[event.key];
  if (step && event.altKey) {
    event.preventDefault();
    moveTo(index, index + step);
  } else if (step) {
    event.preventDefault();
    focusItem(index + step);
  } else if (event.key === 'Home' || event.key === 'End') {
    event.preventDefault();
    focusItem(event.key === 'Home' ? 0 : tray.length - 1);
  } else if ((event.key === 'Delete' || event.key === 'Backspace') && event.target === li) {
    event.preventDefault();
    removeAt(index);
  }
}

function enableDragging() {
  const list = $('tray');
  let dragged = null;
  const clearMarks = () => {
    for (const li of list.children) li.classList.remove('drop-before', 'drop-after');
  };
  const placement = (event, li) => {
    const box = li.getBoundingClientRect();
    return event.clientY < box.top + box.height / 2 ? 'before' : 'after';
  };
  list.addEventListener('dragstart', (event) => {
    const li = event.target.closest('li');
    if (!li) return;
    dragged = Number(li.dataset.index);
    li.classList.add('dragging');
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', li.dataset.index);
  });
  list.addEventListener('dragover', (event) => {
    const li = event.target.closest('li');
    if (dragged === null || !li) return;
    event.preventDefault();
    clearMarks();
    li.classList.add(`drop-${placement(event, li)}`);
  });
  list.addEventListener('dragleave', clearMarks);
  list.addEventListener('drop', (event) => {
    const li = event.target.closest('li');
    if (dragged === null || !li) return;
    event.preventDefault();
    const over = Number(li.dataset.index);
    let to = placement(event, li) === 'before' ? over : over + 1;
    if (dragged < to) to -= 1;
    clearMarks();
    moveTo(dragged, to);
  });
  list.addEventListener('dragend', () => {
    dragged = null;
    clearMarks();
    for (const li of list.children) li.classList.remove('dragging');
  });
}

async function activeTabId() {
  const [tab] = await chrome.tabs.query({active: true, currentWindow: true});
  return tab?.id;
}

async function ask(type) {
  const reply = await chrome.runtime.sendMessage({type, tabId: await activeTabId()});
  if (reply && !reply.ok) {
    showStatus({kind: 'error', code: reply.code, detail: reply.detail, values: reply.values});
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
    const copied = lastStatus?.copied;
    if (copied) await removeShots(copied);
    else await clearTray();
    await refresh();
    say(tray.length === 0 ? t('cleared') : t('clearedCopied', tray.length));
  }
  const leaving = holdsFocus($('choice'));
  $('choice').hidden = true;
  if (leaving) focusNearest();
  if (lastStatus) await writeState('status', {...lastStatus, choose: false});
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
  $('change-shortcuts').addEventListener('click', () => {
    chrome.tabs.create({url: 'chrome://extensions/shortcuts'});
  });
  $('tray').addEventListener('keydown', onTrayKey);
  $('tray').addEventListener('focusin', (event) => {
    const li = event.target.closest('li');
    if (li) focused = Number(li.dataset.index);
  });
  enableDragging();
  listen((event) => {
    if (event.type === 'tray') refresh();
    else if (event.type === 'progress') showProgress(event);
    else if (event.type === 'status') showStatus(event.status);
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
  const status = await readState('status');
  return status?.kind === 'copying' ? null : status;
}

async function start() {
  localize();
  wire();
  const platform = await chrome.runtime.getPlatformInfo();
  if (platform.os === 'mac') pasteKeys = '⌘V';
  $('after-copy').value = (await readState('afterCopy')) ?? 'ask';
  $('whole-page').value = await wholePageSetting();
  await refresh();
  showStatus(await lastOutcome());
  await showShortcuts();
  document.body.dataset.ready = 'true';
}

start();
