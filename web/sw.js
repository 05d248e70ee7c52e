// The page's service worker: a copy of this build kept on the phone, so the game starts with no
// network after the first visit. A new build is installed in the background while the game runs
// and takes over only at the next start (the page asks for it before the game loads).
'use strict';
const VERSION = '__VERSION__';
const CACHE = 'zandrix-' + VERSION;
const CORE = __CORE__;

self.addEventListener('install', (event) => {
  // The hashed files usually come from the browser's own cache; the plain ones are checked.
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(CORE.map((u) => new Request(u, { cache: 'no-cache' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((keys) => Promise.all(keys
    .filter((k) => k.startsWith('zandrix-') && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

function fromNetwork(request, cache) {
  return fetch(request).then((response) => {
    if (response.ok) cache.put(request, response.clone());
    return response;
  });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
  const path = url.pathname.startsWith(scope.pathname) ? url.pathname.slice(scope.pathname.length) : null;
  if (path === null) return;
  // The page itself: this version's copy; the browser checks for a new version on its own.
  if (request.mode === 'navigate' && (path === '' || path === 'index.html')) {
    event.respondWith(caches.open(CACHE).then((cache) => cache.match('index.html')
      .then((hit) => hit || fromNetwork(request, cache))));
    return;
  }
  // Deployment settings may change under the same name: the network first, the copy offline.
  if (path === 'config.json') {
    event.respondWith(caches.open(CACHE).then((cache) => fromNetwork(request, cache)
      .catch(() => cache.match('config.json').then((hit) => hit || Response.error()))));
    return;
  }
  // Hashed files never change; soundtracks are kept once fetched. Score and ad requests pass.
  const kept = /\.[0-9a-f]{10}\.[a-z0-9]+$/.test(path) || path === 'manifest.webmanifest';
  if (!kept) return;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(request, { ignoreSearch: true })
    .then((hit) => hit || fromNetwork(request, cache))));
});
