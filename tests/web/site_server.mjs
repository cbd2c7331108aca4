// A static server for the site folder on 127.0.0.1 (a secure context, as the page's storage
// needs), on a port of its own, with the types the browser checks. A test may replace what one
// path answers (a new package.bin without a rebuild) and count requests.

import { createServer } from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';

const kTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.css': 'text/css',
    '.json': 'application/json',
    '.webmanifest': 'application/manifest+json',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

export async function serveSite(root) {
    const overrides = new Map();  // URL path -> file on disk
    const server = createServer((request, response) => {
        let path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        if (path.endsWith('/')) path += 'index.html';
        const file = overrides.get(path) ?? join(root, normalize(path).replace(/^(\.\.[/\\])+/, ''));
        let stat;
        try {
            stat = statSync(file);
            if (!stat.isFile()) throw new Error('not a file');
        } catch {
            response.writeHead(404).end();
            return;
        }
        const modified = stat.mtime.toUTCString();
        if (request.headers['if-modified-since'] === modified) {
            response.writeHead(304).end();
            return;
        }
        response.writeHead(200, {
            'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream',
            'Content-Length': stat.size,
            'Last-Modified': modified,
            'Cache-Control': 'no-cache',
        });
        createReadStream(file).pipe(response);
    });
    await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        override(path, file) { overrides.set(path, file); },
        close() {
            server.closeAllConnections();
            return new Promise(resolve => server.close(resolve));
        },
    };
}
