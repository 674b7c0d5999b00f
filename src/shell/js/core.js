// The shell's page API: window.zorvel.invoke(key, args) and window.zorvel.event.
(function () {
  'use strict';
  if (window.zorvel) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();  // listener id -> handler
  const early = new Map();      // listener id -> events that came before its handler was known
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
    if (listeners.has(message.listener)) deliver(message);
    else early.set(message.listener, (early.get(message.listener) || []).concat([message]));
  }, true);
  function deliver(message) {
    const handler = listeners.get(message.listener);
    if (!handler) return;
    try { handler({ event: message.event, id: message.listener, payload: message.payload }); }
    catch (e) { setTimeout(() => { throw e; }); }
  }
  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      let request;
      try {
        request = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        pending.delete(id);
        reject(e);
        return;
      }
      document.dispatchEvent(new CustomEvent('zorvel-bridge-invoke', { detail: request }));
    });
  }
  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', { event: String(event) });
    listeners.set(id, handler);
    // Events that were waiting for the first listener can arrive before the listen call's answer.
    const waiting = early.get(id) || [];
    early.delete(id);
    waiting.forEach(deliver);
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
