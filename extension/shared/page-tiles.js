// A whole page in as few screenshots as the browser and the host allow, where the browser
// draws any rectangle of the page at once (Firefox's captureVisibleTab takes a `rect` beyond
// the viewport). Sizes come from the page: what is not finite and positive gives no tiles.

import {maxPixelArea, maxPixelSide} from './limits.js';

// Firefox draws at most 32,767 device pixels a side and about 472.9 million pixels in all;
// the host takes less than that, and a tile must suit both.
export const maxCaptureSide = Math.min(32766, maxPixelSide);
export const maxCaptureArea = Math.min(472_900_000, maxPixelArea);

const positive = (value) => Number.isFinite(value) && value > 0;

// Rectangles in CSS pixels, top to bottom, that cover a page `height` CSS pixels tall in a
// band `width` wide starting at `left`, each within those limits at `scale` device pixels per
// CSS pixel. A band wider than one capture holds is cut at its right.
export function pageTiles(left, width, height, scale) {
  if (!Number.isFinite(left) || ![width, height, scale].every(positive)) return [];
  const tileWidth = Math.min(Math.ceil(width), Math.floor(maxCaptureSide / scale));
  const rows = Math.min(maxCaptureSide, Math.floor(maxCaptureArea / Math.ceil(tileWidth * scale)));
  const tileHeight = Math.floor(rows / scale);
  if (tileWidth < 1 || tileHeight < 1) return [];
  const bottom = Math.ceil(height);
  const tiles = [];
  for (let top = 0; top < bottom; top += tileHeight) {
    tiles.push({x: left, y: top, width: tileWidth, height: Math.min(tileHeight, bottom - top)});
  }
  return tiles;
}

// A tile cut across into a top and a bottom half, for a PNG too large for the host; null
// when it is too thin to cut.
export function halves(tile) {
  if (!(tile.height >= 2)) return null;
  const top = Math.floor(tile.height / 2);
  return [{...tile, height: top}, {...tile, y: tile.y + top, height: tile.height - top}];
}

// Whether an image is the tile drawn at `scale`: a browser that ignores `rect` returns the
// viewport instead. A pixel of rounding either way is the browser's own.
export function drawsTile(imageWidth, imageHeight, tile, scale) {
  return Math.abs(imageWidth - tile.width * scale) <= 1 &&
      Math.abs(imageHeight - tile.height * scale) <= 1;
}

// The images a page captured screen by screen makes, as bands of rows in device pixels:
// the steps' screens, or the page as one image, split only where the host's limits (or
// the canvas's, which are larger) demand. `steps` from pageSteps; `pageHeight` and
// `viewHeight` in CSS pixels, `width` in device pixels. Empty for sizes that are not
// finite and positive.
export function pageBands(steps, pageHeight, viewHeight, scale, width, oneImage) {
  if (![pageHeight, viewHeight, scale, width].every(positive) || !steps?.length) return [];
  const bottom = Math.round(Math.max(pageHeight, viewHeight) * scale);
  const screens = oneImage ? [{y: 0, height: bottom}] : steps.map((step, i) => {
    const y = Math.round((step.scrollTo + step.skipTop) * scale);
    const next = i + 1 < steps.length
      ? Math.round((steps[i + 1].scrollTo + steps[i + 1].skipTop) * scale) : bottom;
    return {y, height: next - y};
  });
  return screens.flatMap((band) => pageTiles(0, width, band.height, 1).map((tile) => (
    {y: band.y + tile.y, width: tile.width, height: tile.height})));
}
