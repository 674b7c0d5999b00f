// Page API of the opener.
(function () {
  'use strict';
  const z = window.zorvel;
  if (!z) return;
  Object.defineProperty(z, 'opener', { enumerable: true, writable: false, value: Object.freeze({
    openUrl: (url, openWith) => z.invoke('plugin:opener|open_url', { url: String(url), with: openWith }),
    openPath: (path, openWith) => z.invoke('plugin:opener|open_path', { path: String(path), with: openWith }),
    revealItemInDir: (path) => z.invoke('plugin:opener|reveal_item_in_dir', { path: String(path) }),
  }) });
})();
