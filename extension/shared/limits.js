// The host's limits: a batch it would refuse is refused here first, before the tray grows.
export const maxImages = 40;
export const maxImageBytes = 16 * 1024 * 1024;
export const maxBatchBytes = 80 * 1024 * 1024;
export const maxMessageBytes = 262144;
// The host takes images of at most 16,384 pixels a side and 16,000,000 pixels in all.
export const maxPixelSide = 16384;
export const maxPixelArea = 16_000_000;
// 98,304 bytes encode to exactly 131,072 base64 characters, the largest chunk the host takes.
export const chunkBytes = 98304;

// The error code for adding `needed` images where `room` more fit, or null. A full
// tray says so; several images that do not all fit say how many fit.
export function refusalForCount(room, needed) {
  if (room <= 0) return 'tray-full';
  return needed > room ? 'not-enough-room' : null;
}

// The error code for adding images of these sizes to a tray, or null when they fit.
// All or nothing: a whole-page capture either fits completely or adds nothing.
export function refusalForAdding(tray, addedSizes) {
  const countRefusal = refusalForCount(maxImages - tray.length, addedSizes.length);
  if (countRefusal) return countRefusal;
  if (addedSizes.some((bytes) => bytes > maxImageBytes)) return 'image-too-large';
  const total = tray.reduce((sum, item) => sum + item.bytes, 0) +
      addedSizes.reduce((sum, bytes) => sum + bytes, 0);
  if (total > maxBatchBytes) return 'batch-too-large';
  return null;
}

export function trayBytes(tray) {
  return tray.reduce((sum, item) => sum + item.bytes, 0);
}
