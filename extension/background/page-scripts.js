// Functions that run inside the captured page (chrome.scripting serialises each one, so
// each stands alone). They share one record on the page's isolated world, made by
// pageMetrics: the capture's nonce, the element that scrolls, and the styles changed for
// the capture, so that they can be put back. A document that does not hold the nonce is
// not the one that was measured: it came by a navigation, and every function refuses it
// (null).

// `nonce` names this capture. What scrolls is the document, or else the page's main
// scrolling element: one that scrolls, lies under the middle of the viewport, covers at
// least half of it and lies wholly inside it. `view` is the part of the viewport, in CSS
// pixels and without scroll bars, that shows what scrolls; `partial` says that something
// on the page scrolls that the capture does not follow.
export function pageMetrics(nonce) {
  const root = document.scrollingElement ?? document.documentElement;
  const width = window.innerWidth;
  const height = window.innerHeight;
  const overflows = (element) => element.scrollHeight - element.clientHeight >= 1;
  const scrolls = (overflow) => overflow === 'auto' || overflow === 'scroll' ||
      overflow === 'overlay';
  // The viewport takes the root's overflow, or the body's when the root's is visible (the
  // body then scrolls nothing itself).
  let overflow = getComputedStyle(document.documentElement).overflowY;
  const bodyIsViewport = overflow === 'visible';
  if (bodyIsViewport && document.body) overflow = getComputedStyle(document.body).overflowY;
  const documentScrolls = overflows(root) && overflow !== 'hidden' && overflow !== 'clip';

  let element = null;
  let partial = overflows(root) && !documentScrolls;
  if (!documentScrolls) {
    const seen = new Set();
    for (let node of document.elementsFromPoint(width / 2, height / 2)) {
      for (; node && !seen.has(node); node = node.parentElement ?? node.getRootNode().host) {
        seen.add(node);
        if (node === root || (bodyIsViewport && node === document.body) || !overflows(node) ||
            !scrolls(getComputedStyle(node).overflowY)) continue;
        partial = true;
        const box = node.getBoundingClientRect();
        const left = box.left + node.clientLeft;
        const top = box.top + node.clientTop;
        const inside = left >= -1 && top >= -1 && left + node.clientWidth <= width + 1 &&
            top + node.clientHeight <= height + 1;
        if (inside && node.clientWidth * node.clientHeight >= width * height / 2) {
          element = node;
          break;
        }
      }
      if (element) break;
    }
  }
  globalThis.lumensnapCapture = {nonce, element, url: location.href, changed: []};

  let scroll;
  if (element) {
    const box = element.getBoundingClientRect();
    scroll = {kind: 'element', top: element.scrollTop, height: element.scrollHeight,
              view: {x: box.left + element.clientLeft, y: box.top + element.clientTop,
                     width: element.clientWidth, height: element.clientHeight}};
    partial = false;
  } else {
    const view = {x: 0, y: 0, width: root.clientWidth, height: root.clientHeight};
    scroll = documentScrolls ? {kind: 'document', top: window.scrollY, height: root.scrollHeight,
                                view}
        : {kind: 'none', top: 0, height: view.height, view};
  }
  return {
    scrollX: window.scrollX,
    scrollY: window.scrollY,
    viewportWidth: width,
    viewportHeight: height,
    pageHeight: Math.max(root.scrollHeight, document.body?.scrollHeight ?? 0),
    // The page's own width, without a scroll bar, and device pixels per CSS pixel: what a
    // capture of a rectangle of the page draws.
    contentWidth: root.clientWidth,
    devicePixelRatio: window.devicePixelRatio,
    scroll,
    partial: partial && !documentScrolls,
  };
}

// Scrolls what scrolls to `top` without smooth scrolling and returns where it is once the
// new position has been painted. Fixed and sticky bars would repeat on every screen:
// before the first screen every sticky element is held at its place in the flow (its
// space was always there, so nothing moves), and from the second on (`hideBars`) fixed
// bars in sight are hidden. Only bars: a fixed element covering half the view or more may
// be the page itself.
export function scrollPage(nonce, top, hideBars) {
  const capture = globalThis.lumensnapCapture;
  if (capture?.nonce !== nonce || capture.url !== location.href) return null;
  const change = (element, property, value) => {
    capture.changed.push([element, property, element.style.getPropertyValue(property),
                          element.style.getPropertyPriority(property)]);
    element.style.setProperty(property, value, 'important');
  };
  if (!capture.unstuck) {
    capture.unstuck = true;
    for (const element of document.querySelectorAll('*')) {
      if (getComputedStyle(element).position !== 'sticky') continue;
      change(element, 'position', 'relative');
      change(element, 'inset', 'auto');
    }
  }
  const target = capture.element ?? window;
  target.scrollTo({top, behavior: 'instant'});
  const position = () => (capture.element ? capture.element.scrollTop : window.scrollY);
  if (hideBars) {
    const view = capture.element?.getBoundingClientRect() ??
        {top: 0, bottom: window.innerHeight};
    const viewHeight = view.bottom - view.top;
    for (const element of document.querySelectorAll('body *')) {
      const style = getComputedStyle(element);
      if (style.position !== 'fixed' || style.opacity === '0') continue;
      const box = element.getBoundingClientRect();
      if (box.height === 0 || box.height >= viewHeight / 2) continue;
      if (box.bottom <= view.top || box.top >= view.bottom) continue;
      change(element, 'opacity', '0');
    }
  }
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => resolve({top: position()})));
  });
}

// Where what scrolls is now, or null in another document.
export function pagePosition(nonce) {
  const capture = globalThis.lumensnapCapture;
  if (capture?.nonce !== nonce || capture.url !== location.href) return null;
  return {top: capture.element ? capture.element.scrollTop : window.scrollY};
}

// Puts back the styles changed and the scroll positions the page had. The record stays:
// a browser that turned out not to draw rectangles goes on screen by screen.
export function restorePage(nonce, x, y, elementTop) {
  const capture = globalThis.lumensnapCapture;
  if (capture?.nonce !== nonce) return false;
  for (const [element, property, value, priority] of capture.changed.reverse()) {
    if (value) element.style.setProperty(property, value, priority);
    else element.style.removeProperty(property);
  }
  capture.changed = [];
  capture.unstuck = false;
  capture.element?.scrollTo({top: elementTop, behavior: 'instant'});
  window.scrollTo({left: x, top: y, behavior: 'instant'});
  return true;
}
