// The note a shortcut leaves on the page, run inside the page (chrome.scripting
// serialises each function, so each stands alone). It lives in a closed shadow root, in
// the top layer as a popover (above the page's stacking, its dialogs and fullscreen),
// inside the page's open modal dialog or fullscreen element when there is one (the rest
// of the page is inert then, and so out of the accessibility tree). It never takes the
// focus or the pointer, and the next note replaces it.

// `note`: {text, lang, error, lifetimeMs, css}. True when the note shows.
export function showToast(note) {
  const place = (host) => {
    const dialogs = [...document.querySelectorAll('dialog')].filter((d) => d.matches(':modal'));
    const parent = dialogs.at(-1) ?? document.fullscreenElement ?? document.documentElement;
    if (host.parentNode === parent && host.matches(':popover-open')) return;
    if (host.matches(':popover-open')) host.hidePopover();
    parent.append(host);
    host.showPopover();
  };

  let toast = globalThis.lumensnapToast;
  const fresh = !toast?.host.isConnected;
  if (fresh) {
    toast?.dispose();
    const host = document.createElement('div');
    const root = host.attachShadow({mode: 'closed'});
    const style = document.createElement('style');
    const box = document.createElement('div');
    box.className = 'toast';
    box.setAttribute('role', 'status');
    box.setAttribute('aria-live', 'polite');
    box.setAttribute('aria-atomic', 'true');
    root.append(style, box);
    host.popover = 'manual';
    toast = {host, style, box, timers: []};
    toast.dispose = () => {
      for (const timer of toast.timers) clearTimeout(timer);
      host.remove();
      if (globalThis.lumensnapToast === toast) globalThis.lumensnapToast = null;
    };
    globalThis.lumensnapToast = toast;
  }
  for (const timer of toast.timers) clearTimeout(timer);
  const {box} = toast;
  toast.style.textContent = note.css;
  box.lang = note.lang;
  box.classList.toggle('error', note.error);
  try {
    place(toast.host);
  } catch {
    // Nothing can show above this page: the worker says it another way.
    toast.dispose();
    return false;
  }
  // A live region is spoken when its text changes, not when it arrives with its text:
  // a new one is shown empty (and unseen) first.
  if (fresh) {
    box.textContent = '';
    toast.timers = [setTimeout(() => {
      box.textContent = note.text;
    }, 150)];
  } else {
    box.textContent = note.text;
    toast.timers = [];
  }
  toast.timers.push(setTimeout(() => toast.dispose(), note.lifetimeMs));
  return true;
}

// Takes the note away before a screenshot; resolves once the page has been painted
// without it.
export function hideToast() {
  const toast = globalThis.lumensnapToast;
  if (!toast) return false;
  const shown = toast.host.isConnected;
  toast.dispose();
  if (!shown) return false;
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
  });
}
