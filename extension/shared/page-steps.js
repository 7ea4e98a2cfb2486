// Where to scroll for a whole page, and which part of each screenshot is new.

// Scroll positions in CSS pixels that cover a page of `pageHeight` seen through a
// viewport of `viewportHeight`, in reading order. The browser cannot scroll past the
// end, so the last screen may overlap the one before: `skipTop` says how many CSS
// pixels at its top were already captured.
export function pageSteps(pageHeight, viewportHeight) {
  if (viewportHeight <= 0) return [];
  const last = Math.max(0, pageHeight - viewportHeight);
  const steps = [];
  for (let top = 0; ; top += viewportHeight) {
    const scrollTo = Math.min(top, last);
    steps.push({scrollTo, skipTop: top - scrollTo});
    if (top + viewportHeight >= pageHeight) break;
  }
  return steps;
}

// A rectangle in CSS pixels of the viewport, scaled to the screenshot's pixels and
// kept inside it; null when nothing of at least one pixel is left.
export function cropBox(rect, viewportWidth, imageWidth, imageHeight) {
  const scale = imageWidth / viewportWidth;
  const left = Math.max(0, Math.round(rect.x * scale));
  const top = Math.max(0, Math.round(rect.y * scale));
  const right = Math.min(imageWidth, Math.round((rect.x + rect.width) * scale));
  const bottom = Math.min(imageHeight, Math.round((rect.y + rect.height) * scale));
  if (right - left < 1 || bottom - top < 1) return null;
  return {left, top, width: right - left, height: bottom - top};
}
