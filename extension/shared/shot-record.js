// A screenshot as the tray keeps it: the PNG, a thumbnail for the popup, its size in
// device pixels, the page's title and when it was taken.
const thumbnailWidth = 160;

// `image` is what `blob` shows, as anything a canvas draws (an ImageBitmap, a canvas). A
// whole page in one image would be a sliver in the tray: a thumbnail shows at most a square
// from the image's top.
export async function shotRecord(blob, image, title) {
  const shown = Math.min(image.height, image.width);
  const height = Math.max(1, Math.round(shown * thumbnailWidth / image.width));
  const canvas = new OffscreenCanvas(thumbnailWidth, height);
  canvas.getContext('2d').drawImage(image, 0, 0, image.width, shown, 0, 0, thumbnailWidth,
                                    height);
  const thumbnail = await canvas.convertToBlob({type: 'image/png'});
  return {
    blob,
    thumbnail,
    bytes: blob.size,
    width: image.width,
    height: image.height,
    title,
    capturedAt: Date.now(),
  };
}
