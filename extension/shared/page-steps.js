// Where to scroll for a whole page, and which part of each screenshot is new. The
// sizes come from the page, which may report anything: what is not a finite positive
// number gives no steps and no box, never an endless loop or NaN on a canvas.

const positive = (value) => Number.isFinite(value) && value > 0;

// Scroll positions in CSS pixels that cover a page of `pageHeight` seen through a
// viewport of `viewportHeight`, in reading order. The browser cannot scroll past the
// end, so the last screen may overlap the one before: `skipTop` says how many CSS
// pixels at its top were already captured. No steps for sizes that are not finite and
// positive.
export function pageSteps(pageHeight, viewportHeight) {
  if (!positive(pageHeight) || !positive(viewportHeight)) return [];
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
// kept inside it; null when nothing of at least one pixel is left, or when a size or
// a coordinate is not a finite number (the sizes positive).
export function cropBox(rect, viewportWidth, imageWidth, imageHeight) {
  if (![viewportWidth, imageWidth, imageHeight].every(positive)) return null;
  if (![rect?.x, rect?.y, rect?.width, rect?.height].every(Number.isFinite)) return null;
  const scale = imageWidth / viewportWidth;
  const left = Math.max(0, Math.round(rect.x * scale));
  const top = Math.max(0, Math.round(rect.y * scale));
  const right = Math.min(imageWidth, Math.round((rect.x + rect.width) * scale));
  const bottom = Math.min(imageHeight, Math.round((rect.y + rect.height) * scale));
  if (right - left < 1 || bottom - top < 1) return null;
  return {left, top, width: right - left, height: bottom - top};
}

// Whether the page stands where a step asked it to be: the browser rounds a position to
// its device pixels, so a pixel either way is its own; anything more is the page
// scrolling by itself (or not at all).
export function scrolledAsAsked(asked, actual) {
  return Number.isFinite(asked) && Number.isFinite(actual) && Math.abs(actual - asked) <= 1;
}

// Device pixels per CSS pixel in a screenshot of the viewport. The page's ratio is exact,
// but the viewport's width in CSS pixels is rounded to a whole number: a screenshot as wide
// as that allows is at the page's ratio; any other is measured. Null for sizes that are not
// finite and positive.
export function screenScale(imageWidth, viewportWidth, ratio) {
  if (![imageWidth, viewportWidth].every(positive)) return null;
  if (positive(ratio) && Math.abs(imageWidth - viewportWidth * ratio) <= ratio) return ratio;
  return imageWidth / viewportWidth;
}
