// How an outcome reads: the message key and its substitutions, the same in the popup's
// status line and in the note a shortcut leaves on the page.
import {errorSentence} from './errors.js';

export function pasteKeysFor(os) {
  return os === 'mac' ? '⌘V' : 'Ctrl+V';
}

// [key, ...substitutions], or null for a status with nothing to say.
export function statusSentence(status, pasteKeys) {
  switch (status?.kind) {
    case 'captured':
      if (status.visibleOnly) return ['capturedVisibleOnly', status.count];
      return status.added === 1 ? ['capturedOne', status.count]
                                : ['capturedMany', status.added, status.count];
    case 'capturing-page':
      return ['capturingPage'];
    case 'copying':
      return ['copying'];
    case 'copied':
      return status.count === 1 ? ['copiedOne', pasteKeys]
                                : ['copiedMany', status.count, pasteKeys];
    case 'cancelled':
      return ['cancelled'];
    case 'error':
      return errorSentence(status);
    default:
      return null;
  }
}
