// Page API of the deep-link handler.
(function () {
  'use strict';
  const z = window.zorvel;
  if (!z) return;
  Object.defineProperty(z, 'deepLink', { enumerable: true, writable: false, value: Object.freeze({
    getCurrent: () => z.invoke('plugin:deep-link|get_current'),
    isRegistered: (scheme) => z.invoke('plugin:deep-link|is_registered', { protocol: scheme }),
    onOpenUrl: (handler) => z.event.listen('deep-link://new-url', (e) => handler(e.payload)),
  }) });
})();
