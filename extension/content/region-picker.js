// Lets the user drag a rectangle over the page; Escape cancels. Injected when a region
// capture starts, and gone again once it ends. Reports the rectangle in CSS pixels of
// the viewport after the overlay has been removed and the page repainted.
//
// The page is not trusted with the overlay: it lives in a closed shadow root (no page
// style or script reaches inside), shows in the top layer as a popover (above the page's
// own stacking), inside the page's open modal dialog or fullscreen element when there is
// one (everything outside those is inert), and heeds only events the user made. Removed
// by the page, it ends as cancelled. Injected again while it shows (the shortcut pressed
// twice: the way out when the page swallows Escape), it cancels; when the page took it
// away, it starts over.
(() => {
  const previous = globalThis.lumensnapPicker;
  if (previous?.showing()) {
    previous.cancel();
    return;
  }
  previous?.dispose();

  const host = document.createElement('div');
  const root = host.attachShadow({mode: 'closed'});
  const style = document.createElement('style');
  // Important declarations of the shadow tree's own win over any of the page's.
  style.textContent = `
    :host {
      all: initial !important;
      position: fixed !important; inset: 0 !important;
      width: auto !important; height: auto !important;
      margin: 0 !important; padding: 0 !important; border: 0 !important;
      background: transparent !important; overflow: hidden !important;
      z-index: 2147483647 !important; pointer-events: auto !important;
      visibility: visible !important; opacity: 1 !important;
      transform: none !important; filter: none !important; clip-path: none !important;
    }
    :host(:popover-open) { display: block !important; }
    :host(:not(:popover-open)) { display: none !important; }
    .overlay {
      position: fixed; inset: 0; cursor: crosshair; outline: none;
      background: rgba(0, 0, 0, 0.25); touch-action: none; user-select: none;
    }
    .frame {
      position: fixed; display: none; outline: 2px dashed #ffffff;
      box-shadow: 0 0 0 1px #000000; background: rgba(255, 255, 255, 0.1);
      pointer-events: none;
    }`;
  const overlay = document.createElement('div');
  const frame = document.createElement('div');
  overlay.className = 'overlay';
  frame.className = 'frame';
  overlay.setAttribute('role', 'application');
  overlay.setAttribute('aria-label', chrome.i18n.getMessage('regionOverlayLabel'));
  overlay.tabIndex = -1;
  overlay.append(frame);
  root.append(style, overlay);
  host.popover = 'manual';

  let start = null;
  let rect = null;
  let ended = false;

  const viewport = () => ({width: window.innerWidth, height: window.innerHeight});
  const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

  // Where the overlay can take the pointer: inside the topmost open modal dialog or
  // fullscreen element, the rest of the page being inert while either is open. Dialogs
  // opened before the picker rank in the document's order, later ones as they opened.
  const openedSince = [];
  const blocker = () => {
    const rank = (dialog) => openedSince.lastIndexOf(dialog);
    const dialogs = [...document.querySelectorAll('dialog')]
        .filter((dialog) => dialog.matches(':modal'))
        .sort((a, b) => rank(a) - rank(b));
    return dialogs.at(-1) ?? document.fullscreenElement ?? document.documentElement;
  };

  const show = () => {
    const parent = blocker();
    if (host.parentNode !== parent || !host.matches(':popover-open')) {
      if (host.matches(':popover-open')) host.hidePopover();
      parent.append(host);
      host.showPopover();
      overlay.focus({preventScroll: true});
    }
  };

  const resetDrag = () => {
    start = null;
    rect = null;
    frame.style.display = 'none';
  };

  // A drag follows the pointer inside the viewport: a rectangle beyond it is not the page's.
  const stretch = (event) => {
    const {width, height} = viewport();
    const x = clamp(event.clientX, 0, width);
    const y = clamp(event.clientY, 0, height);
    rect = {
      x: Math.min(start.x, x),
      y: Math.min(start.y, y),
      width: Math.abs(x - start.x),
      height: Math.abs(y - start.y),
    };
    Object.assign(frame.style, {
      display: 'block', left: `${rect.x}px`, top: `${rect.y}px`,
      width: `${rect.width}px`, height: `${rect.height}px`,
    });
  };

  // Only the user's own events on the overlay; the page hears none of them. (Seen from
  // the window, an event inside the closed shadow root is the host's.)
  const own = (event) => event.isTrusted && event.target === host;
  const swallow = (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  };

  const handlers = {
    pointerdown(event) {
      if (event.button !== 0 || !event.isPrimary) return;
      const {width, height} = viewport();
      overlay.setPointerCapture(event.pointerId);
      start = {x: clamp(event.clientX, 0, width), y: clamp(event.clientY, 0, height)};
      rect = {...start, width: 0, height: 0};
    },
    pointermove(event) {
      if (start) stretch(event);
    },
    pointerup(event) {
      if (!start) return;
      stretch(event);
      finish({type: 'region-chosen', rect, viewport: viewport()});
    },
    // The browser took the pointer (a gesture, a touch scroll): this drag is over, not
    // the picking.
    pointercancel: resetDrag,
  };

  const onEvent = (event) => {
    if (ended || !own(event)) return;
    swallow(event);
    handlers[event.type](event);
  };
  // Escape wherever the focus is; any other key is the page's.
  const onKey = (event) => {
    if (ended || !event.isTrusted || event.key !== 'Escape') return;
    swallow(event);
    finish({type: 'region-cancelled'});
  };
  // Pointer events the page's listeners would see too, swallowed with the handled ones.
  const quiet = ['mousedown', 'mousemove', 'mouseup', 'click', 'contextmenu'];
  const onQuiet = (event) => {
    if (!ended && own(event)) swallow(event);
  };

  // The page may open a dialog or go fullscreen meanwhile (the overlay moves there),
  // or remove or hide the overlay (the picking ends, the page no longer dimmed).
  const watcher = new MutationObserver((records) => {
    if (ended) return;
    for (const {type, target} of records) {
      if (type === 'attributes' && target.localName === 'dialog' && target.open) {
        openedSince.push(target);
      }
    }
    if (!host.isConnected || !host.matches(':popover-open')) {
      finish({type: 'region-cancelled'});
      return;
    }
    showOrCancel();
  });
  const onFullscreen = () => {
    if (!ended && host.isConnected) showOrCancel();
  };
  // A page in a state where nothing can show above it gets no dimmed screen left behind.
  const showOrCancel = () => {
    try {
      show();
    } catch {
      finish({type: 'region-cancelled'});
    }
  };

  const listen = (add) => {
    const method = add ? 'addEventListener' : 'removeEventListener';
    for (const type of Object.keys(handlers)) window[method](type, onEvent, true);
    for (const type of quiet) window[method](type, onQuiet, true);
    window[method]('keydown', onKey, true);
    document[method]('fullscreenchange', onFullscreen, true);
  };

  function dispose() {
    if (ended) return;
    ended = true;
    watcher.disconnect();
    listen(false);
    if (host.matches(':popover-open')) host.hidePopover();
    host.remove();
    if (globalThis.lumensnapPicker === picker) globalThis.lumensnapPicker = null;
  }

  function finish(message) {
    dispose();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      // The worker stores and shows the outcome itself; the page waits for no reply, and one
      // lost (the worker stopped before it answered) leaves it nothing to do.
      chrome.runtime.sendMessage(message).catch(() => {});
    }));
  }

  const picker = {
    showing: () => !ended && host.isConnected && host.matches(':popover-open'),
    cancel: () => finish({type: 'region-cancelled'}),
    dispose,
  };
  globalThis.lumensnapPicker = picker;
  listen(true);
  showOrCancel();
  watcher.observe(document, {childList: true, subtree: true, attributes: true,
                             attributeFilter: ['open']});
})();
