// Page API of the message-dialog service.
(function () {
  'use strict';
  const z = window.zorvel;
  if (!z) return;
  Object.defineProperty(z, 'dialog', { enumerable: true, writable: false, value: Object.freeze({
    message: (message, options) => z.invoke('plugin:dialog|message', Object.assign({ message: String(message) },
      typeof options === 'string' ? { title: options } : (options || {}))),
    ask: (message, options) => z.invoke('plugin:dialog|message', Object.assign({ message: String(message),
      buttons: 'YesNo' }, typeof options === 'string' ? { title: options } : (options || {}))),
    confirm: (message, options) => z.invoke('plugin:dialog|message', Object.assign({ message: String(message),
      buttons: 'OkCancel' }, typeof options === 'string' ? { title: options } : (options || {}))),
    open: (options) => z.invoke('plugin:dialog|open', { options: options || {} }),
    save: (options) => z.invoke('plugin:dialog|save', { options: options || {} }),
  }) });
})();
