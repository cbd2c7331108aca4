// The files the page tests give the page, made once per work folder with the native build's
// demo generator and command line (the page's output must equal the command line's), and with
// the reference CSO tool for a compressed source.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const kTargetCode = 'KVXM-20417';
const kSecondDiscCode = 'KVXM-20418';

function patternBytes(count, seed) {
    const bytes = Buffer.alloc(count);
    let x = seed;
    for (let i = 0; i < count; ++i) {
        x = (x * 1103515245 + 12345) >>> 0;
        bytes[i] = x >>> 24;
    }
    return bytes;
}

function withMagic(magic, count) {
    const bytes = patternBytes(count, 7);
    magic.copy(bytes, 0);
    return bytes;
}

// `native`: the linux build folder (tools/tessaly-demo, cli/tessaly).
export function makeFixtures(native, dir) {
    mkdirSync(dir, { recursive: true });
    const at = name => join(dir, name);
    const done = at('fixtures-complete');
    const tools = [join(native, 'tools/tessaly-demo'), join(native, 'cli/tessaly')];
    // Made again whenever the native build is newer than them.
    const stale = !existsSync(done) || tools.some(tool => statSync(tool).mtimeMs > statSync(done).mtimeMs);
    if (stale) {
        execFileSync(join(native, 'tools/tessaly-demo'), ['disc', dir], { stdio: 'ignore' });
        execFileSync(join(native, 'cli/tessaly'), ['patch', '--force', '--quiet', '--package', at('package.bin'),
                                                   at('original.iso'), at('native.iso')], { stdio: 'ignore' });
        execFileSync('maxcso', ['--threads=1', at('original.iso'), '-o', at('original.cso')], { stdio: 'ignore' });
        const original = readFileSync(at('original.iso'));
        const code = original.indexOf(`${kTargetCode}|`);
        if (code < 0) throw new Error('the demo image has no product code');
        const second = Buffer.from(original);
        second.write(kSecondDiscCode, code, 'latin1');
        writeFileSync(at('second-disc.iso'), second);
        writeFileSync(at('not-an-image.bin'), patternBytes(1 << 20, 3));
        writeFileSync(at('packed.7z'), withMagic(Buffer.from([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c]), 1 << 20));
        writeFileSync(at('damaged.cso'), withMagic(Buffer.from('CISO', 'latin1'), 4000));
        writeFileSync(done, '');
    }
    return {
        package: at('package.bin'),
        original: at('original.iso'),
        native: at('native.iso'),
        cso: at('original.cso'),
        secondDisc: at('second-disc.iso'),
        notAnImage: at('not-an-image.bin'),
        packed: at('packed.7z'),
        damagedCso: at('damaged.cso'),
    };
}
