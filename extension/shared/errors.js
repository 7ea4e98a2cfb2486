// Every failure the user can meet, as a stable code. The popup turns a code into a
// sentence of the user's language; a host refusal also carries the host's own text.
import {sizeText} from './format.js';
import {maxBatchBytes, maxImageBytes, maxImages} from './limits.js';

// `values`: numbers the sentence needs, such as how many screenshots a capture needed.
export class LumensnapError extends Error {
  constructor(code, detail = '', values = {}) {
    super(detail ? `${code}: ${detail}` : code);
    this.code = code;
    this.detail = detail;
    this.values = values;
  }
}

// Chromium's texts when a native port closes; anything else is a host that went away.
const disconnectCodes = new Map([
  ['Specified native messaging host not found.', 'host-not-found'],
  ['Access to the specified native messaging host is forbidden.', 'host-forbidden'],
  ['Invalid native messaging host name specified.', 'host-not-found'],
]);

// Firefox's, which end with the host's name.
const disconnectPrefixes = [
  ['No such native application ', 'host-not-found'],
  ['This extension does not have permission to use native application ', 'host-forbidden'],
];

export function disconnectError(lastErrorMessage) {
  const code = disconnectCodes.get(lastErrorMessage) ??
      disconnectPrefixes.find(([prefix]) => lastErrorMessage?.startsWith(prefix))?.[1] ??
      'host-disconnected';
  return new LumensnapError(code, lastErrorMessage ?? '');
}

// The host's lock is held by another transfer: worth trying again shortly.
const busyText = 'Another copy is active or cache lock is unsafe.';

export function refusalError(reply) {
  const text = typeof reply?.error === 'string' ? reply.error : JSON.stringify(reply);
  return new LumensnapError(text === busyText ? 'host-busy' : 'host-refused', text);
}

export function asLumensnapError(error) {
  if (error instanceof LumensnapError) return error;
  return new LumensnapError('unexpected', String(error?.message ?? error));
}

// Codes to message keys of _locales; a code without its own sentence falls back.
const messageKeys = {
  'host-not-found': 'errorHostNotFound',
  'host-forbidden': 'errorHostForbidden',
  'host-disconnected': 'errorHostDisconnected',
  'host-timeout': 'errorHostTimeout',
  'host-refused': 'errorHostRefused',
  'host-busy': 'errorHostBusy',
  'protocol-mismatch': 'errorProtocolMismatch',
  'port-not-ready': 'errorUnexpected',
  'message-too-large': 'errorUnexpected',
  'copy-running': 'errorCopyRunning',
  'check-while-copying': 'errorCheckWhileCopying',
  'helper-unexpected': 'errorHelperUnexpected',
  'copy-interrupted': 'errorCopyInterrupted',
  'tray-empty': 'errorTrayEmpty',
  'tray-full': 'errorTrayFull',
  'not-enough-room': 'errorNotEnoughRoom',
  'image-too-large': 'errorImageTooLarge',
  'batch-too-large': 'errorBatchTooLarge',
  'capture-restricted': 'errorCaptureRestricted',
  'page-unmeasurable': 'errorPageUnmeasurable',
  'capture-failed': 'errorCaptureFailed',
  'capture-interrupted': 'errorCaptureInterrupted',
  'page-changed': 'errorPageChanged',
  'region-too-small': 'errorRegionTooSmall',
  'region-invalid': 'errorRegionInvalid',
};

export function messageKeyFor(code) {
  return messageKeys[code] ?? 'errorUnexpected';
}

// The message key of a stored error and its substitutions, in the placeholders' order.
// The host's limits are written in from limits.js, never into the sentences.
export function errorSentence({code, detail, values}) {
  const key = messageKeyFor(code);
  switch (code) {
    case 'tray-full':
      return [key, maxImages];
    case 'not-enough-room':
      return [key, values?.needed, values?.room, maxImages];
    case 'image-too-large':
      return [key, sizeText(maxImageBytes)];
    case 'batch-too-large':
      return [key, sizeText(maxBatchBytes)];
    default:
      return [key, detail || code];
  }
}

// Codes after which "Try again" makes sense without the user changing anything.
export function retryable(code) {
  return code === 'host-busy' || code === 'host-disconnected' || code === 'host-timeout' ||
      code === 'copy-interrupted';
}
