// node has no localStorage: a stand-in with the browser's interface, and a quota tests can lower
// (globalThis.shiftraceStorageQuota, in characters of keys and values) or storage they can disable
// (globalThis.shiftraceStorageDisabled) to see the store's failure paths.
(function () {
  if (globalThis.localStorage) return;
  const items = new Map();
  const used = () => { let n = 0; items.forEach((v, k) => { n += k.length + v.length; }); return n; };
  const guard = () => { if (globalThis.shiftraceStorageDisabled) throw new DOMException("The operation is insecure.", "SecurityError"); };
  const storage = {
    get length() { guard(); return items.size; },
    key(i) { guard(); return i < items.size ? Array.from(items.keys())[i] : null; },
    getItem(k) { guard(); return items.has(String(k)) ? items.get(String(k)) : null; },
    setItem(k, v) {
      guard();
      k = String(k); v = String(v);
      const quota = globalThis.shiftraceStorageQuota;
      const after = used() - (items.has(k) ? k.length + items.get(k).length : 0) + k.length + v.length;
      if (quota !== undefined && after > quota) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      items.set(k, v);
    },
    removeItem(k) { guard(); items.delete(String(k)); },
    clear() { guard(); items.clear(); },
  };
  Object.defineProperty(globalThis, "localStorage", { get() { if (globalThis.shiftraceStorageDisabled) throw new DOMException("The operation is insecure.", "SecurityError"); return storage; }, configurable: true });
})();
