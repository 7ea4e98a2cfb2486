// How "Whole page" hands over a page: 'one-image' (the default; split only past what the
// host takes in one image) or 'screens', one image a screen. Kept with the other settings.
import {readState, writeState} from './tray-store.js';

export async function wholePageSetting() {
  return (await readState('wholePage')) === 'screens' ? 'screens' : 'one-image';
}

export function setWholePageSetting(value) {
  return writeState('wholePage', value === 'screens' ? 'screens' : 'one-image');
}
