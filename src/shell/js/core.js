// The shell's page API: window.zorvel.invoke(key, args) and window.zorvel.event.
(function () {
  'use strict';
  if (window.zorvel) return;
  // The bridge's limits, written in by the program; the bridge script checks a call's size.
  const LIMITS = ZORVEL_BRIDGE_LIMITS;
  // Events for listener ids this page does not know yet are kept, a few at most, for the listen call
  // whose answer is still on its way.
  const MAX_EARLY_EVENTS = 64;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();  // listener id -> handler
  const early = [];             // [listener id, message], oldest first
  document.addEventListener('zorvel-bridge-reply', (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (e) { return; }
    const entry = pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.value);
    else entry.reject(new Error(reply.error));
  }, true);
  document.addEventListener('zorvel-bridge-event', (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!Array.isArray(message.listeners)) return;
    for (const id of message.listeners) {
      if (listeners.has(id)) deliver(id, message);
      else {
        early.push([id, message]);
        if (early.length > MAX_EARLY_EVENTS) early.shift();
      }
    }
  }, true);
  function deliver(id, message) {
    const handler = listeners.get(id);
    if (!handler) return;
    try { handler({ event: message.event, id: id, payload: message.payload }); }
    catch (e) { setTimeout(() => { throw e; }); }
  }
  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let call;
      try {
        const argsText = JSON.stringify(args === undefined ? {} : args);
        call = JSON.stringify({ id: id, cmd: String(cmd) }) + '\n' + (argsText === undefined ? 'null' : argsText);
      } catch (e) {
        // Only nesting far past the bridge's limit overflows the serialiser's stack.
        reject(e instanceof RangeError ? new Error(LIMITS.depthRefusal) : e);
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('zorvel-bridge-invoke', { detail: call }));
    });
  }
  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', { event: String(event) });
    listeners.set(id, handler);
    // Events that were waiting for the first listener can arrive before the listen call's answer.
    for (let i = 0; i < early.length;) {
      if (early[i][0] === id) deliver(id, early.splice(i, 1)[0][1]);
      else i++;
    }
    return async () => {
      listeners.delete(id);
      await invoke('plugin:event|unlisten', { event: String(event), eventId: id });
    };
  }
  async function once(event, handler) {
    const unlisten = await listen(event, (e) => { unlisten(); handler(e); });
    return unlisten;
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: String(target), event: String(event),
                                             payload: payload === undefined ? null : payload });
  }
  // Read-only members; the plugin scripts add theirs the same way.
  const api = {};
  Object.defineProperty(api, 'invoke', { value: invoke, enumerable: true });
  Object.defineProperty(api, 'event', { value: Object.freeze({ listen, once, emit, emitTo }), enumerable: true });
  Object.defineProperty(window, 'zorvel', { value: api, writable: false, configurable: false, enumerable: true });
})();
