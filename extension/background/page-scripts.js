// Functions that run inside the captured page (chrome.scripting serialises each one, so
// each stands alone). They share one record on the page's isolated world: the headers
// hidden for a whole-page capture, so that they can be shown again.

export function pageMetrics() {
  const root = document.scrollingElement ?? document.documentElement;
  return {
    scrollX: window.scrollX,
    scrollY: window.scrollY,
    viewportWidth: window.innerWidth,
    viewportHeight: window.innerHeight,
    pageHeight: Math.max(root.scrollHeight, document.body?.scrollHeight ?? 0),
    // The page's own width, without a scroll bar, and device pixels per CSS pixel: what a
    // capture of a rectangle of the page draws.
    contentWidth: root.clientWidth,
    devicePixelRatio: window.devicePixelRatio,
  };
}

// Scrolls without smooth scrolling and waits until the new position has been painted.
export function scrollPage(x, y) {
  window.scrollTo({left: x, top: y, behavior: 'instant'});
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(window.scrollY)));
  });
}

// Fixed and sticky bars would repeat on every screen after the first. Only bars are
// hidden: an element covering half the viewport or more may be the page itself, and
// a sticky element further down has not been captured yet.
export function hideRepeatedHeaders() {
  const hidden = (globalThis.lumensnapHidden ??= []);
  const viewportHeight = window.innerHeight;
  for (const element of document.querySelectorAll('body *')) {
    const position = getComputedStyle(element).position;
    if (position !== 'fixed' && position !== 'sticky') continue;
    const box = element.getBoundingClientRect();
    if (box.height === 0 || box.height >= viewportHeight / 2) continue;
    if (box.bottom <= 0 || box.top >= viewportHeight) continue;
    hidden.push([element, element.style.getPropertyValue('visibility'),
                 element.style.getPropertyPriority('visibility')]);
    element.style.setProperty('visibility', 'hidden', 'important');
  }
}

export function restorePage(x, y) {
  for (const [element, value, priority] of globalThis.lumensnapHidden ?? []) {
    if (value) element.style.setProperty('visibility', value, priority);
    else element.style.removeProperty('visibility');
  }
  globalThis.lumensnapHidden = [];
  window.scrollTo({left: x, top: y, behavior: 'instant'});
}
