// Screens of a page drawn into the images it makes (bands of rows in device pixels, from
// pageBands), each encoded as PNG once no later screen reaches it. Screens come top to
// bottom; a later one may cover rows of an earlier one again (the last screen, which the
// page's end holds back), so a band is finished only when a screen starts below it.
import {LumensnapError} from '../shared/errors.js';
import {maxImageBytes} from '../shared/limits.js';

// An image as PNG, or its halves, again and again, until each fits the host's limit.
async function encoded(canvas) {
  const blob = await canvas.convertToBlob({type: 'image/png'});
  if (blob.size <= maxImageBytes) return [{blob, canvas}];
  if (canvas.height < 2) throw new LumensnapError('image-too-large');
  const top = Math.floor(canvas.height / 2);
  const parts = [[0, top], [top, canvas.height - top]].map(([y, height]) => {
    const part = new OffscreenCanvas(canvas.width, height);
    part.getContext('2d').drawImage(canvas, 0, y, canvas.width, height, 0, 0, canvas.width,
                                    height);
    return part;
  });
  return [...await encoded(parts[0]), ...await encoded(parts[1])];
}

// `bands` in order; returns add(bitmap, crop, y), which draws the part `crop` of a screen
// with its top at row `y` of the page and gives the images finished by then, and
// finish(), which gives the rest. Each image is {blob, canvas}.
export function pageImages(bands) {
  let next = 0;  // the first band not yet finished
  const canvases = new Map();

  async function finishUpTo(row) {
    const done = [];
    for (; next < bands.length && bands[next].y + bands[next].height <= row; ++next) {
      const canvas = canvases.get(next);
      // A band no screen reached would be an empty image: the steps left a gap.
      if (!canvas) throw new LumensnapError('capture-failed', `rows ${bands[next].y} not drawn`);
      canvases.delete(next);
      done.push(...await encoded(canvas));
    }
    return done;
  }

  return {
    async add(bitmap, crop, y) {
      const done = await finishUpTo(y);
      for (let i = next; i < bands.length && bands[i].y < y + crop.height; ++i) {
        const band = bands[i];
        if (band.y + band.height <= y) continue;
        if (!canvases.has(i)) canvases.set(i, new OffscreenCanvas(band.width, band.height));
        canvases.get(i).getContext('2d').drawImage(
            bitmap, crop.left, crop.top, crop.width, crop.height, 0, y - band.y, crop.width,
            crop.height);
      }
      return done;
    },
    finish: () => finishUpTo(Infinity),
  };
}
