// Just enough of the browser for the worker and the popup to run under node: an
// in-memory IndexedDB, the chrome.* calls they make, a native host answered by a
// function, and a document of plain objects. Install it before importing them.
import {readFileSync} from 'node:fs';

const root = new URL('../../extension/', import.meta.url);

export const locale = (lang = 'en') =>
  JSON.parse(readFileSync(new URL(`_locales/${lang}/messages.json`, root), 'utf8'));

// chrome.i18n.getMessage: $NAME$ becomes its placeholder's content, $1… the substitutions.
export function messageOf(messages, key, substitutions = []) {
  const entry = messages[key];
  if (!entry) return '';
  return entry.message.replace(/\$(\w+)\$/g, (whole, name) => {
    const content = entry.placeholders?.[name.toLowerCase()]?.content ?? whole;
    return content.replace(/\$(\d)/g, (_, n) => String(substitutions[n - 1] ?? ''));
  });
}

// One database; transactions run one at a time, see their own writes, commit once
// their last request has been answered and nothing follows, and leave nothing when
// aborted. Values are kept as structured clones, as IndexedDB keeps them.
function fakeIndexedDB() {
  const stores = new Map();
  const keyPaths = new Map();
  let turn = Promise.resolve();
  const later = (f) => setTimeout(f, 0);

  function transaction(mode) {
    let staged = null;
    let pending = 0;
    let finished = false;
    let release;
    const ready = turn.then(() => {
      staged = new Map([...stores].map(([name, rows]) => [name, new Map(rows)]));
    });
    turn = ready.then(() => new Promise((resolve) => {
      release = resolve;
    }));
    const end = (outcome) => {
      if (finished) return;
      finished = true;
      if (outcome === 'complete' && mode === 'readwrite') {
        for (const [name, rows] of staged) stores.set(name, rows);
      }
      later(() => {
        release();
        (outcome === 'complete' ? tx.oncomplete : tx.onabort)?.();
      });
    };
    const settleLater = () => later(() => {
      if (pending === 0) end('complete');
    });
    ready.then(settleLater);

    const request = (operation) => {
      const req = {result: undefined, error: null, onsuccess: null, onerror: null};
      ++pending;
      ready.then(() => later(() => {
        --pending;
        if (finished) return;
        req.result = structuredClone(operation());
        req.onsuccess?.();
        settleLater();
      }));
      return req;
    };

    const tx = {
      oncomplete: null,
      onerror: null,
      onabort: null,
      error: null,
      objectStore(name) {
        const rows = () => staged.get(name);
        const keyOf = (value, key) => (keyPaths.get(name) ? value[keyPaths.get(name)] : key);
        return {
          get: (key) => request(() => rows().get(key)),
          getAll: () => request(() => [...rows().values()]),
          put: (value, key) => request(() => {
            rows().set(keyOf(value, key), structuredClone(value));
          }),
          delete: (key) => request(() => {
            rows().delete(key);
          }),
          clear: () => request(() => {
            rows().clear();
          }),
        };
      },
      abort: () => end('abort'),
    };
    return tx;
  }

  const db = {
    createObjectStore(name, options = {}) {
      stores.set(name, new Map());
      keyPaths.set(name, options.keyPath);
    },
    transaction: (names, mode = 'readonly') => transaction(mode),
  };

  let upgraded = false;
  return {
    open() {
      const req = {result: db, onupgradeneeded: null, onsuccess: null, onerror: null};
      later(() => {
        if (!upgraded) {
          upgraded = true;
          req.onupgradeneeded?.();
        }
        req.onsuccess?.();
      });
      return req;
    },
  };
}

function fakeEvent() {
  const listeners = [];
  return {
    listeners,
    addListener: (f) => listeners.push(f),
    removeListener: (f) => listeners.splice(listeners.indexOf(f), 1),
    fire: (...args) => listeners.map((f) => f(...args)),
  };
}

// A native port whose replies come from `browser.host(message)` (a reply or its promise).
// A host that throws is a port the browser closes, its error's message in lastError:
// Chromium's "Specified native messaging host not found." for a host not installed.
function fakePort(browser) {
  const onMessage = fakeEvent();
  const onDisconnect = fakeEvent();
  const port = {
    onMessage,
    onDisconnect,
    postMessage(message) {
      browser.hostHeard.push(message);
      new Promise((resolve) => resolve(browser.host(message))).then(
          (reply) => onMessage.fire(reply),
          (error) => {
            chrome.runtime.lastError = {message: error.message};
            --browser.portsOpen;
            onDisconnect.fire(port);
            chrome.runtime.lastError = undefined;
          });
    },
    disconnect() {
      --browser.portsOpen;
    },
  };
  return port;
}

// Any element the popup asks for: it keeps what is set on it and its listeners.
function fakeElement() {
  const listeners = {};
  const classes = new Set();
  const attributes = new Map();
  return {
    hidden: false,
    disabled: false,
    checked: false,
    value: '',
    textContent: '',
    dataset: {},
    children: [],
    classList: {
      add: (...names) => names.forEach((name) => classes.add(name)),
      remove: (...names) => names.forEach((name) => classes.delete(name)),
      toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)),
      contains: (name) => classes.has(name),
    },
    setAttribute(name, value) {
      attributes.set(name, String(value));
    },
    getAttribute: (name) => attributes.get(name) ?? null,
    removeAttribute(name) {
      attributes.delete(name);
    },
    append() {},
    // Focus as a browser moves it; a hidden or disabled control cannot hold it.
    focus() {
      if (!this.hidden && !this.disabled) document.activeElement = this;
    },
    contains(element) {
      return element === this;
    },
    replaceChildren(...children) {
      this.children = children;
    },
    querySelector: () => fakeElement(),
    addEventListener(type, f) {
      (listeners[type] ??= []).push(f);
    },
    // Runs the listeners and resolves once the async ones have finished.
    dispatch(type, event = {}) {
      return Promise.all((listeners[type] ?? []).map((f) => f(event)));
    },
  };
}

export function installFakeBrowser() {
  const messages = locale('en');
  const browser = {
    badge: [],
    announced: [],
    closed: false,
    elements: new Map(),
    host: (message) => ({ok: true, ...(message.op === 'hello' ? {protocol: 1} : {})}),
    hostHeard: [],
    portsOpen: 0,
    popupReply: () => ({ok: true}),
    pageMetrics: null,
    pageRefuses: false,
    screenshots: 0,
    // What the worker did in the page and on the action, in order: [what, detail].
    seen: [],
    pageShowsNotes: true,
  };

  globalThis.indexedDB = fakeIndexedDB();
  // The worker and the popup share one module and so one channel here: a message
  // reaches every listener, the sender's too.
  const heard = [];
  globalThis.BroadcastChannel = class {
    postMessage(data) {
      browser.announced.push(data);
      setTimeout(() => heard.forEach((f) => f({data})), 0);
    }
    addEventListener(type, f) {
      if (type === 'message') heard.push(f);
    }
  };
  const origin = 'chrome-extension://fpbhanlmhnngbkpllodcfibnckeknfnd';
  globalThis.chrome = {
    runtime: {
      getURL: (path) => `${origin}/${path}`,
      onMessage: fakeEvent(),
      onStartup: fakeEvent(),
      onInstalled: fakeEvent(),
      lastError: undefined,
      connectNative: () => {
        ++browser.portsOpen;
        return fakePort(browser);
      },
      sendMessage: async (message) => browser.popupReply(message),
      getPlatformInfo: async () => ({os: 'linux'}),
    },
    commands: {onCommand: fakeEvent(), getAll: async () => []},
    action: {
      setBadgeText: async ({tabId, text}) => {
        if (tabId === undefined) browser.badge.push(text);
        else browser.seen.push(['tab badge', text]);
      },
      setBadgeBackgroundColor: async () => {},
      setTitle: async ({title}) => {
        browser.seen.push(['title', title]);
      },
    },
    i18n: {getMessage: (key, substitutions) => messageOf(messages, key, substitutions)},
    tabs: {
      get: async (id) => ({id, windowId: 1, title: 'A page',
                           url: browser.pageRefuses ? 'chrome://settings/' : 'https://example.com/'}),
      query: async () => [{id: 7}],
      create: async () => ({}),
      // Node draws no images: a screenshot is counted and goes no further.
      captureVisibleTab: async () => {
        ++browser.screenshots;
        browser.seen.push(['screenshot']);
        throw new Error('no screenshots under node');
      },
    },
    scripting: {
      executeScript: async ({func, args}) => {
        if (browser.pageRefuses) throw new Error('Cannot access a chrome:// URL');
        if (func?.name === 'showToast') {
          browser.seen.push(['note', args[0].text]);
          return [{result: browser.pageShowsNotes}];
        }
        if (func?.name === 'hideToast') browser.seen.push(['note hidden']);
        return [{result: func?.name === 'pageMetrics' ? browser.pageMetrics : undefined}];
      },
    },
  };
  globalThis.document = {
    documentElement: {lang: ''},
    body: {dataset: {}},
    activeElement: null,
    getElementById(id) {
      if (!browser.elements.has(id)) browser.elements.set(id, fakeElement());
      return browser.elements.get(id);
    },
    querySelectorAll: () => [],
    createElement: () => fakeElement(),
  };
  globalThis.window = {
    close() {
      browser.closed = true;
    },
  };

  // The worker stopped and the popup closed: their listeners and the popup's elements
  // are gone; the store stays. Import them again (under a new query) to start them.
  browser.stopAll = () => {
    for (const event of [chrome.runtime.onMessage, chrome.runtime.onStartup,
                         chrome.runtime.onInstalled, chrome.commands.onCommand]) {
      event.listeners.length = 0;
    }
    heard.length = 0;
    browser.elements.clear();
  };

  // A message from the popup to the worker, as chrome.runtime delivers it.
  browser.fromPopup = (message) => new Promise((resolve) => {
    const sender = {url: `${origin}/popup/popup.html`};
    for (const listener of chrome.runtime.onMessage.listeners) {
      listener(message, sender, resolve);
    }
  });
  return browser;
}

// Waits until `condition()` is true, for at most two seconds.
export async function until(condition, what) {
  for (let waited = 0; !(await condition()); waited += 5) {
    if (waited > 2000) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// A small shot as captures store them.
export function shot(title) {
  const blob = new Blob([new Uint8Array([137, 80, 78, 71, title.length])], {type: 'image/png'});
  return {blob, thumbnail: blob, bytes: blob.size, width: 10, height: 10, title,
          capturedAt: Date.now()};
}
