// Runs in the shell's isolated script world, top frame only. Page scripts cannot reach this world's
// message handler; this script relays their calls and stamps each with the frame's real address.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.zorvel;
  const send = (kind, payload) => document.dispatchEvent(new CustomEvent(kind, { detail: payload }));
  document.addEventListener('zorvel-bridge-invoke', (event) => {
    const request = event.detail;
    if (typeof request !== 'string') return;
    handler.postMessage({ request: request, url: window.location.href })
      .then((reply) => send('zorvel-bridge-reply', reply), (error) => {
        // Only a failed post needs the call's id, to settle its promise.
        let id = null;
        try { id = JSON.parse(request).id; } catch (e) { return; }
        send('zorvel-bridge-reply', JSON.stringify({ id: id, ok: false, error: String(error && error.message || error) }));
      });
  }, true);
  // Native code delivers events through this function, evaluated in this world.
  window.__zorvelDeliver = (message) => send('zorvel-bridge-event', message);
})();
