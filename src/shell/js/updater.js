// Page API of the update service.
(function () {
  'use strict';
  const z = window.zorvel;
  if (!z) return;
  Object.defineProperty(z, 'updater', { enumerable: true, writable: false, value: Object.freeze({
    check: (options) => z.invoke('plugin:updater|check', options || {}),
    download: (rid) => z.invoke('plugin:updater|download', { rid: rid }),
    install: (rid) => z.invoke('plugin:updater|install', { rid: rid }),
    downloadAndInstall: (rid) => z.invoke('plugin:updater|download_and_install', { rid: rid }),
  }) });
})();
