// Page API of the key-value store: stores are files under the program's data folder.
(function () {
  'use strict';
  const z = window.zorvel;
  if (!z) return;
  // The store does its work off the window's thread: a command is taken at once, and its answer comes
  // later as an event to this document, named by the number the call carried.
  const ANSWER_EVENT = 'store://answer';
  const pending = new Map();
  let nextAnswer = 1;
  let listening = null;
  const answered = (event) => {
    const p = event.payload;
    const entry = p && pending.get(p.answer);
    if (!entry) return;
    pending.delete(p.answer);
    if (p.ok) entry.resolve(p.value);
    else entry.reject(new Error(p.error));
  };
  const ready = () => {
    if (!listening) listening = z.event.listen(ANSWER_EVENT, answered).catch((e) => { listening = null; throw e; });
    return listening;
  };
  const call = async (cmd, args) => {
    await ready();
    const answer = nextAnswer++;
    return new Promise((resolve, reject) => {
      pending.set(answer, { resolve, reject });
      z.invoke('plugin:store|' + cmd, Object.assign({}, args, { answer: answer })).catch((e) => {
        pending.delete(answer);
        reject(e);
      });
    });
  };
  class Store {
    constructor(rid) { this.rid = rid; }
    set(key, value) { return call('set', { rid: this.rid, key: String(key), value: value }); }
    get(key) { return call('get', { rid: this.rid, key: String(key) }).then((r) => (r[1] ? r[0] : undefined)); }
    has(key) { return call('has', { rid: this.rid, key: String(key) }); }
    delete(key) { return call('delete', { rid: this.rid, key: String(key) }); }
    clear() { return call('clear', { rid: this.rid }); }
    reset() { return call('reset', { rid: this.rid }); }
    keys() { return call('keys', { rid: this.rid }); }
    values() { return call('values', { rid: this.rid }); }
    entries() { return call('entries', { rid: this.rid }); }
    length() { return call('length', { rid: this.rid }); }
    reload() { return call('reload', { rid: this.rid }); }
    save() { return call('save', { rid: this.rid }); }
    // After the calls made before it.
    close() { return ready().then(() => z.invoke('plugin:resources|close', { rid: this.rid })); }
  }
  Object.defineProperty(z, 'store', { enumerable: true, writable: false, value: Object.freeze({
    load: (path, options) => call('load', Object.assign({ path: String(path) }, options || {})).then((rid) => new Store(rid)),
    getStore: (path) => call('get_store', { path: String(path) }).then((rid) => (rid === null ? null : new Store(rid))),
    Store: Store,
  }) });
})();
