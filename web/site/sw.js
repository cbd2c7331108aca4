'use strict';
// Keeps the page working offline. Every file of the site is served from one cache, named by the
// build's version and the package's CRC-32. This script does not change when a team replaces
// package.bin alone, so the browser would never update it: instead each visit (a navigation) asks
// the server, cheaply (conditional requests), for build-info.json and package.bin. A new version or
// a package of other bytes fills a new cache, which serves that very visit; offline, or when the
// server does not answer in time, the cache answers.

const kCachePrefix = 'tessaly-site-';
const kCompleteKey = 'cache-complete';  // stored last: a cache without it is half-filled
const kCheckTimeoutMs = 4000;
// Every file of the site (web/CMakeLists.txt assembles the folder).
const kSiteFiles = [
    'index.html', 'page.js', 'style.css', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'background.png',
    'texts.json', 'hot-spots.json', 'build-info.json', 'worker.js', 'tessaly-core.js', 'tessaly-core.wasm',
    'package.bin',
];

// The CRC-32 of `bytes` as the browser's gzip writes it into its trailer (little-endian, eight
// bytes from the end): the same CRC-32 the program prints, without a second copy of it here.
async function crc32(bytes) {
    const gzip = new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip')));
    const out = new DataView(await gzip.arrayBuffer());
    return out.getUint32(out.byteLength - 8, true);
}

function sameFile(a, b) {
    const facts = response => ['etag', 'last-modified', 'content-length'].map(h => response.headers.get(h)).join('|');
    return a && b && facts(a) === facts(b) && (a.headers.get('etag') || a.headers.get('last-modified'));
}

async function completeCacheNames() {
    const names = [];
    for (const name of await caches.keys()) {
        if (!name.startsWith(kCachePrefix)) continue;
        if (await (await caches.open(name)).match(kCompleteKey)) names.push(name); else await caches.delete(name);
    }
    return names;
}

async function currentCache() {
    const [name] = await completeCacheNames();
    return name ? caches.open(name) : null;
}

function withTimeout(promise, ms) {
    return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error('timeout')), ms))]);
}

async function fetchFresh(file) {
    const response = await fetch(file, { cache: 'no-cache' });
    if (!response.ok) throw new Error(`${file}: ${response.status}`);
    return response;
}

// The cache for what the server has now: the current one when nothing changed, else a new one.
async function refreshedCache() {
    const current = await currentCache();
    const [info, pack] = await withTimeout(Promise.all([fetchFresh('build-info.json'), fetchFresh('package.bin')]),
                                           kCheckTimeoutMs);
    const version = (await info.clone().json()).version;
    const cachedPackage = current && (await current.match('package.bin'));
    const cachedInfo = current && (await current.match('build-info.json'));
    if (current && cachedInfo && (await cachedInfo.json()).version === version && sameFile(pack, cachedPackage)) {
        return current;
    }
    const crc = await crc32(await pack.clone().arrayBuffer());
    const name = `${kCachePrefix}${version}-${crc.toString(16).toUpperCase().padStart(8, '0')}`;
    const cache = await caches.open(name);
    if (!(await cache.match(kCompleteKey))) {
        await cache.put('build-info.json', info);
        await cache.put('package.bin', pack);
        const rest = kSiteFiles.filter(f => f !== 'build-info.json' && f !== 'package.bin');
        await Promise.all(rest.map(async file => cache.put(file, await fetchFresh(file))));
        await cache.put(kCompleteKey, new Response(name));
    } else {
        // Same name, newer headers (the file was touched): keep them so the next check is cheap.
        await cache.put('package.bin', pack);
    }
    for (const old of await caches.keys()) {
        if (old.startsWith(kCachePrefix) && old !== name) await caches.delete(old);
    }
    return cache;
}

async function cacheForVisit() {
    try {
        return await refreshedCache();
    } catch (e) {
        return currentCache();
    }
}

function siteFileOf(request) {
    const url = new URL(request.url);
    if (url.origin !== self.location.origin || request.method !== 'GET') return null;
    const scope = new URL(self.registration.scope);
    if (!url.pathname.startsWith(scope.pathname)) return null;
    const file = url.pathname.slice(scope.pathname.length) || 'index.html';
    return kSiteFiles.includes(file) ? file : null;
}

self.addEventListener('install', event => {
    event.waitUntil(refreshedCache().then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
    event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', event => {
    const file = siteFileOf(event.request);
    if (!file) return;
    event.respondWith((async () => {
        const cache = event.request.mode === 'navigate' ? await cacheForVisit() : await currentCache();
        const cached = cache && (await cache.match(file));
        return cached || fetch(event.request);
    })());
});
