// Page API of the operating-system information service.
(function () {
  'use strict';
  const z = window.zorvel;
  if (!z) return;
  Object.defineProperty(z, 'os', { enumerable: true, writable: false, value: Object.freeze({
    arch: () => z.invoke('plugin:os|arch'),
    exeExtension: () => z.invoke('plugin:os|exe_extension'),
    family: () => z.invoke('plugin:os|family'),
    locale: () => z.invoke('plugin:os|locale'),
    type: () => z.invoke('plugin:os|os_type'),
    platform: () => z.invoke('plugin:os|platform'),
    version: () => z.invoke('plugin:os|version'),
    hostname: () => z.invoke('plugin:os|hostname'),
  }) });
})();
