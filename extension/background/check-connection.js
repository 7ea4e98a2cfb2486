// "Check connection": the copy's host, opened the way a copy opens it, asked only its
// "hello". The answer is for the popup that asked; nothing is stored, so the last
// outcome of a capture or a copy stays what a popup opened later shows.
import {asLumensnapError} from '../shared/errors.js';
import {copyRunning} from './copy-tray.js';
import {HostPort} from './host-port.js';

// A version is shown to the user as it is: a short plain text, or the reply is not a
// Lumensnap helper's.
const versionPattern = /^[0-9A-Za-z][0-9A-Za-z.+-]{0,31}$/;

// Failures with a sentence of their own; any other means the helper said something it
// should not have (a refusal, garbage, an exit without a word).
const ownSentence = new Set(['host-not-found', 'host-forbidden', 'host-timeout',
                             'protocol-mismatch']);

export async function checkConnection() {
  // Refused, not queued: the copy holds the status line, and an answer minutes later
  // would cover the copy's own outcome, which says as much about the helper.
  if (copyRunning()) return {ok: false, code: 'check-while-copying'};
  const port = new HostPort();
  try {
    const reply = await port.open();
    if (typeof reply.version !== 'string' || !versionPattern.test(reply.version)) {
      return {ok: false, code: 'helper-unexpected', detail: JSON.stringify(reply).slice(0, 200)};
    }
    return {ok: true, version: reply.version};
  } catch (error) {
    const {code, detail} = asLumensnapError(error);
    return {ok: false, code: ownSentence.has(code) ? code : 'helper-unexpected', detail};
  } finally {
    port.close();
  }
}
