// The one owner of the native port. The host answers strictly one reply per message,
// so at most one request waits at a time; every wait races the reply, the port's
// disconnect and a timer, and whichever comes first clears all three.
import {LumensnapError, disconnectError, refusalError} from '../shared/errors.js';
import {fitsHost, hello, protocolVersion} from '../shared/protocol.js';

export const hostName = 'com.lumensnap.bridge';
const helloTimeoutMs = 5000;
// The host itself gives up after 30 s of silence; a reply that takes longer will not come.
const replyTimeoutMs = 35000;

export class HostPort {
  #connect;
  #lastError;
  #timeouts;
  #port = null;
  #state = 'disconnected';
  #waiting = null;
  #closedBy = null;

  constructor({
    connect = (name) => chrome.runtime.connectNative(name),
    lastError = () => chrome.runtime.lastError,
    timeouts = {hello: helloTimeoutMs, reply: replyTimeoutMs},
  } = {}) {
    this.#connect = connect;
    this.#lastError = lastError;
    this.#timeouts = timeouts;
  }

  get state() {
    return this.#state;
  }

  // Connects and says "hello"; resolves with the host's hello reply once it speaks protocol 1.
  async open() {
    if (this.#state !== 'disconnected') throw new LumensnapError('port-not-ready', this.#state);
    this.#state = 'connecting';
    this.#closedBy = null;
    this.#port = this.#connect(hostName);
    this.#port.onMessage.addListener(this.#onMessage);
    this.#port.onDisconnect.addListener(this.#onDisconnect);
    const reply = await this.#exchange(hello(), this.#timeouts.hello);
    if (reply.protocol !== protocolVersion) {
      this.close();
      throw new LumensnapError('protocol-mismatch', String(reply.protocol));
    }
    this.#state = 'connected';
    return reply;
  }

  // Sends one message and resolves with its reply, which said "ok": true.
  request(message) {
    if (this.#state !== 'connected') {
      return Promise.reject(this.#closedBy ?? new LumensnapError('port-not-ready', this.#state));
    }
    return this.#exchange(message, this.#timeouts.reply);
  }

  close() {
    if (!this.#port) return;
    const port = this.#port;
    this.#reset();
    port.disconnect();
    this.#settle(null, this.#closedBy ?? new LumensnapError('host-disconnected', 'closed'));
  }

  async #exchange(message, timeoutMs) {
    if (this.#waiting) throw new LumensnapError('port-not-ready', 'a reply is still awaited');
    if (!fitsHost(message)) throw new LumensnapError('message-too-large', message.op);
    const reply = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.#settle(null, new LumensnapError('host-timeout', message.op));
        this.close();
      }, timeoutMs);
      this.#waiting = {resolve, reject, timer};
      try {
        this.#port.postMessage(message);
      } catch (error) {
        this.#settle(null, this.#closedBy ?? disconnectError(String(error?.message ?? error)));
      }
    });
    if (reply?.ok !== true) {
      // The host ends after any refusal; so does this port.
      this.close();
      throw refusalError(reply);
    }
    return reply;
  }

  #settle(reply, error) {
    const waiting = this.#waiting;
    if (!waiting) return;
    this.#waiting = null;
    clearTimeout(waiting.timer);
    if (error) waiting.reject(error);
    else waiting.resolve(reply);
  }

  // A reply nobody waits for can only be the host's last word before it exits; the
  // disconnect that follows is what the caller hears.
  #onMessage = (message) => {
    this.#settle(message, null);
  };

  // Chromium says why in runtime.lastError, Firefox in the port's own `error`.
  #onDisconnect = (port) => {
    const error = disconnectError(port?.error?.message ?? this.#lastError()?.message);
    this.#reset();
    this.#closedBy = error;
    this.#settle(null, error);
  };

  #reset() {
    if (this.#port) {
      this.#port.onMessage.removeListener(this.#onMessage);
      this.#port.onDisconnect.removeListener(this.#onDisconnect);
    }
    this.#port = null;
    this.#state = 'disconnected';
  }
}
