// Runs in the shell's isolated script world, top frame only. Page scripts cannot reach this world's
// message handler; this script relays their calls, stamped with the frame's real address and a token of
// this document, and passes on only the events meant for this document.
(function () {
  'use strict';
  // The bridge's limits, written in by the program from bridge_limits.hpp. Its size limit is in UTF-8
  // bytes; a string's length never exceeds its UTF-8 size, so a call longer than this is refused here
  // and its bytes never leave the page. Every call of the page passes this one check.
  const LIMITS = ZORVEL_BRIDGE_LIMITS;
  const handler = window.webkit.messageHandlers.zorvel;
  const token = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
  const prefix = () => window.location.href + '\n' + token + '\n';
  const send = (kind, payload) => document.dispatchEvent(new CustomEvent(kind, { detail: payload }));
  const reply = (text) => send('zorvel-bridge-reply', text);
  // Settles a call that never reached native code; its id is in the call's first line.
  const refuse = (call, text) => {
    let id;
    try { id = JSON.parse(call.slice(0, call.indexOf('\n'))).id; } catch (e) { return; }
    if (typeof id === 'number') reply(JSON.stringify({ id: id, ok: false, error: text }));
  };
  document.addEventListener('zorvel-bridge-invoke', (event) => {
    const call = event.detail;
    if (typeof call !== 'string') return;
    const message = prefix() + call;
    if (message.length > LIMITS.maxMessageBytes) {
      refuse(call, LIMITS.sizeRefusal);
      return;
    }
    handler.postMessage(message).then(reply, (error) => refuse(call, String(error && error.message || error)));
  }, true);
  // Native code delivers events through this function, evaluated in this world.
  window.__zorvelDeliver = (documentToken, message) => {
    if (documentToken === token) send('zorvel-bridge-event', message);
  };
})();
