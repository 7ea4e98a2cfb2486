// A shortcut's outcome, shown where the user is: a brief note on the page, spoken by
// screen readers. A page that takes no script (the browser's own, the stores) gets the
// action's title and badge instead. Nothing here may fail or hold up the action itself.
import {takesScripts} from '../shared/page-kind.js';
import {pasteKeysFor, statusSentence} from '../shared/status-text.js';
import {hideToast, showToast} from './toast-page.js';
import {toastCss} from './toast-style.js';

const t = (key, ...substitutions) => chrome.i18n.getMessage(key, substitutions.map(String));

// Long enough to read a sentence; a copy's note stays until its outcome replaces it.
const lifetimeMs = {copying: 60000, error: 10000};
const defaultLifetimeMs = 6000;
// A page whose script is stuck does not keep a screenshot waiting for its note to go.
const hideTimeoutMs = 1000;

// The notes of one tab in the order of their outcomes; a hung page holds up only its own.
const queues = new Map();

function enqueue(tabId, work) {
  const next = (queues.get(tabId) ?? Promise.resolve()).then(work);
  // The queue keeps only the order; each caller handles its own failure.
  const settled = next.then(() => {}, () => {});
  queues.set(tabId, settled);
  settled.then(() => {
    if (queues.get(tabId) === settled) queues.delete(tabId);
  });
  return next;
}

async function inPage(tabId, func, args = []) {
  const [result] = await chrome.scripting.executeScript({target: {tabId}, func, args});
  return result?.result;
}

async function noteOnPage(tab, text, error, kind) {
  if (!takesScripts(tab.url)) return false;
  try {
    return await inPage(tab.id, showToast, [{
      text, lang: t('languageTag'), error, css: toastCss,
      lifetimeMs: lifetimeMs[kind] ?? defaultLifetimeMs,
    }]) === true;
  } catch {
    // The page went away or took no script after all: the action says it instead.
    return false;
  }
}

// The action's tooltip names the outcome on this tab; a failure also marks its badge,
// whose count the browser shows again once the tab moves on.
async function noteOnAction(tabId, text, error) {
  await chrome.action.setTitle({tabId, title: `${t('extensionName')}: ${text}`});
  if (error) {
    await chrome.action.setBadgeBackgroundColor({tabId, color: '#b3261e'});
    await chrome.action.setBadgeText({tabId, text: '!'});
  } else {
    await chrome.action.setBadgeBackgroundColor({tabId, color: '#0b57d0'});
    await chrome.action.setBadgeText({tabId, text: null});
  }
}

async function tell(tab, status) {
  const {os} = await chrome.runtime.getPlatformInfo();
  const sentence = statusSentence(status, pasteKeysFor(os));
  if (!sentence) return;
  const text = t(...sentence);
  const error = status.kind === 'error';
  if (await noteOnPage(tab, text, error, error ? 'error' : status.kind)) return;
  await noteOnAction(tab.id, text, error);
}

// Shows the outcome on the tab, after the ones before it; never throws.
export function showOutcome(tab, status) {
  if (!tab?.id) return Promise.resolve();
  return enqueue(tab.id, () => tell(tab, status)).catch((error) => {
    // Nowhere left to say it: the popup still shows the stored outcome.
    console.warn('Lumensnap: an outcome could not be shown', error);
  });
}

// Runs `capture` with the note off the page: it is taken away first, and no note of this
// tab shows until the capture has ended.
export async function withPageClear(tab, capture) {
  if (!tab?.id || !takesScripts(tab.url)) return capture();
  let hidden;
  let release;
  const cleared = new Promise((resolve) => {
    hidden = resolve;
  });
  const released = new Promise((resolve) => {
    release = resolve;
  });
  enqueue(tab.id, async () => {
    try {
      await inPage(tab.id, hideToast);
    } catch {
      // A page that takes no script has no note on it either.
    }
    hidden();
    await released;
  });
  await Promise.race([cleared, new Promise((resolve) => setTimeout(resolve, hideTimeoutMs))]);
  try {
    return await capture();
  } finally {
    release();
  }
}
