// The rectangle the region picker reports comes from inside the page, which the page's
// scripts share: it is used only if it is a real rectangle inside the viewport it names.
const finite = (...values) => values.every(Number.isFinite);

// The rectangle, in CSS pixels of the viewport, or null when a value is not a finite
// number, the viewport has no area, a size is negative, or the rectangle reaches outside.
// A rectangle of no area (a click without a drag) is the user's: it is too small, later.
export function regionInViewport(rect, viewport) {
  const {x, y, width, height} = rect ?? {};
  const {width: viewportWidth, height: viewportHeight} = viewport ?? {};
  if (!finite(x, y, width, height, viewportWidth, viewportHeight)) return null;
  if (viewportWidth <= 0 || viewportHeight <= 0 || width < 0 || height < 0) return null;
  if (x < 0 || y < 0 || x + width > viewportWidth || y + height > viewportHeight) return null;
  return {x, y, width, height};
}
