// Lets the user drag a rectangle over the page; Escape cancels. Injected only when a
// region capture starts, and gone again once it ends. Reports the rectangle in CSS
// pixels of the viewport after the overlay has been removed and the page repainted.
(() => {
  if (globalThis.lumensnapPicking) return;
  globalThis.lumensnapPicking = true;

  const overlay = document.createElement('div');
  const frame = document.createElement('div');
  overlay.setAttribute('role', 'application');
  overlay.setAttribute('aria-label', chrome.i18n.getMessage('regionOverlayLabel'));
  overlay.tabIndex = -1;
  Object.assign(overlay.style, {
    position: 'fixed', inset: '0', zIndex: '2147483647', cursor: 'crosshair',
    background: 'rgba(0, 0, 0, 0.25)', margin: '0', padding: '0', border: '0',
  });
  Object.assign(frame.style, {
    position: 'fixed', display: 'none', outline: '2px dashed #ffffff',
    boxShadow: '0 0 0 1px #000000', background: 'rgba(255, 255, 255, 0.1)',
    pointerEvents: 'none',
  });
  overlay.append(frame);

  let start = null;
  let rect = null;

  const finish = (message) => {
    overlay.remove();
    window.removeEventListener('keydown', onKey, true);
    globalThis.lumensnapPicking = false;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      chrome.runtime.sendMessage(message).catch(() => {});
    }));
  };

  const onKey = (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    finish({type: 'region-cancelled'});
  };

  overlay.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    overlay.setPointerCapture(event.pointerId);
    start = {x: event.clientX, y: event.clientY};
    rect = {x: start.x, y: start.y, width: 0, height: 0};
    event.preventDefault();
  });
  const stretch = (event) => {
    rect = {
      x: Math.min(start.x, event.clientX),
      y: Math.min(start.y, event.clientY),
      width: Math.abs(event.clientX - start.x),
      height: Math.abs(event.clientY - start.y),
    };
    Object.assign(frame.style, {
      display: 'block', left: `${rect.x}px`, top: `${rect.y}px`,
      width: `${rect.width}px`, height: `${rect.height}px`,
    });
  };
  overlay.addEventListener('pointermove', (event) => {
    if (start) stretch(event);
  });
  overlay.addEventListener('pointerup', (event) => {
    if (!start) return;
    stretch(event);
    finish({type: 'region-chosen', rect, viewportWidth: window.innerWidth});
  });

  window.addEventListener('keydown', onKey, true);
  document.documentElement.append(overlay);
  overlay.focus();
})();
