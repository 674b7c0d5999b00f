// The opener's link-click script: links meant for a new window go to the desktop's default handler
// instead of a new window.
(function () {
  'use strict';
  const protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.composedPath ? event.composedPath()[0] : event.target;
    const link = start && start.closest ? start.closest('a') : null;
    if (!link || !link.href) return;
    const base = document.querySelector('base');
    const target = link.hasAttribute('target') ? link.target : (base ? base.target : '');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    if (window.zorvel) window.zorvel.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();
