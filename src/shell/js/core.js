// The shell's page API: window.zorvel.invoke(key, args) and window.zorvel.event.
(function () {
  'use strict';
  if (window.zorvel) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();  // listener id -> handler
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
    const handler = listeners.get(message.listener);
    if (handler) {
      try { handler({ event: message.event, id: message.listener, payload: message.payload }); }
      catch (e) { setTimeout(() => { throw e; }); }
    }
  }, true);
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
  Object.defineProperty(window, 'zorvel', {
    value: Object.freeze({ invoke: invoke, event: Object.freeze({ listen, once, emit, emitTo }) }),
    writable: false, configurable: false, enumerable: true
  });
})();
