// The status line under "Copy": the last outcome as a sentence in a live region, the copy's
// progress, and what belongs to an outcome ("Try again" after a failure, the question
// after a copy).
import {retryable} from '../shared/errors.js';
import {percent} from '../shared/format.js';
import {pasteKeysFor, statusSentence} from '../shared/status-text.js';
import {$, focusNearest, holdsFocus, t} from './page.js';

export function createStatusLine() {
  let last = null;
  let announcedPercent = -1;
  let pasteKeys = pasteKeysFor('');

  function say(text, error = false) {
    $('status').textContent = text;
    $('status').classList.toggle('error', error);
  }

  const sentenceOf = (status) => t(...statusSentence(status, pasteKeys));

  function apply(status) {
    last = status;
    $('retry').hidden = true;
    $('choice').hidden = true;
    if (!status) return say('');
    switch (status.kind) {
      case 'captured':
      case 'capturing-page':
      case 'cancelled':
        return say(sentenceOf(status));
      case 'copying':
        announcedPercent = -1;
        $('progress').hidden = false;
        $('progress').removeAttribute('value');
        return say(sentenceOf(status));
      case 'copied':
        $('progress').hidden = true;
        $('choice').hidden = !status.choose;
        return say(sentenceOf(status));
      case 'error':
        $('progress').hidden = true;
        $('retry').hidden = !retryable(status.code);
        return say(sentenceOf(status), true);
      default:
        return say('');
    }
  }

  // A stored or announced outcome as the sentence the user reads.
  function show(status) {
    const leaving = holdsFocus($('retry'), $('choice'));
    apply(status);
    if (leaving && !holdsFocus(...[$('retry'), $('choice')].filter((e) => !e.hidden))) {
      focusNearest();
    }
  }

  function progress({sent, total}) {
    const value = percent(sent, total);
    $('progress').hidden = false;
    $('progress').value = value;
    // The live region hears every tenth, not every chunk.
    if (Math.floor(value / 10) !== Math.floor(announcedPercent / 10)) {
      announcedPercent = value;
      say(t('copyingProgress', value));
    }
  }

  return {
    say,
    show,
    progress,
    // The outcome shown, as the worker stored or announced it.
    last: () => last,
    setPlatform(os) {
      pasteKeys = pasteKeysFor(os);
    },
  };
}
