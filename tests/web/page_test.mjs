// The web page end to end in headless Chromium, as a user uses it. One case per run:
//   node page_test.mjs --site DIR --native DIR --work DIR CASE
// (--site: the built site folder; --native: the linux build, for the demo files and the command
// line whose output the page must equal; --work: a folder for fixtures, downloads and screenshots).

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, truncateSync, unlinkSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import { createHash } from 'node:crypto';
import { makeFixtures } from './fixtures.mjs';
import { chooseFile, download, dropFile, launchBrowser, launchFirefox, openPage, outcome, pauseWorkerAtNextReport, picturePoint,
         privateFiles, texts as loadTexts } from './page_driver.mjs';
import { serveSite } from './site_server.mjs';

const { values: options, positionals } = parseArgs({
    options: { site: { type: 'string' }, native: { type: 'string' }, work: { type: 'string' } },
    allowPositionals: true,
});
const work = options.work;
mkdirSync(work, { recursive: true });
const files = makeFixtures(options.native, join(work, 'fixtures'));
const workerSource = readFileSync(join(options.site, 'worker.js'), 'utf8');

// Headless Chromium cannot show the save picker: the download is the hand-over under test, as on
// every browser without the picker.
function withoutSavePicker() {
    delete window.showSaveFilePicker;
}

// The room the browser reports, replaced: `free` bytes left.
function withFreeRoom(free) {
    navigator.storage.estimate = async () => ({ quota: free + 1000, usage: 1000 });
    delete window.showSaveFilePicker;
}

// The room check waits until the test opens the gate: the test changes the source in between.
function withGateBeforeBuild() {
    const estimate = navigator.storage.estimate.bind(navigator.storage);
    window.gate = new Promise(open => { window.openGate = open; });
    window.atGate = false;
    navigator.storage.estimate = async () => {
        window.atGate = true;
        await window.gate;
        return estimate();
    };
    delete window.showSaveFilePicker;
}

function crc32Of(bytes) {
    const gzip = gzipSync(bytes);
    return gzip.readUInt32LE(gzip.length - 8);
}

async function expectBuilt(browser, page, t, via) {
    const shown = await outcome(page);
    assert.equal(shown.text, t('kMsgBuildOk'), `the ${via} build's message`);
    assert.equal(shown.status, t('kMsgStatusOk'));
    assert.equal(shown.title, t('kMsgWindowTitle'), 'the title is the window title again');
    const native = readFileSync(files.native);
    assert.ok(shown.detail.includes(native.length.toLocaleString('en-US')), shown.detail);
    assert.ok(shown.detail.includes(crc32Of(native).toString(16).toUpperCase().padStart(8, '0')), shown.detail);
    assert.ok(shown.download, 'a download is offered');
    const folder = join(work, `download-${via}`);
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { recursive: true });
    const got = await download(browser, page, folder);
    assert.match(got.name, /\.iso$/);
    assert.ok(got.bytes.equals(native), `the ${via} download is the command line's image byte for byte`);
}

// Chooses `source` and stops the worker in the debugger at its first report from inside the build.
async function stopMidBuild(page, source) {
    await chooseFile(page, source);
    await page.waitForFunction(() => window.atGate, { timeout: 30000 });
    const { paused, resume } = await pauseWorkerAtNextReport(page, workerSource);
    await page.evaluate(() => window.openGate());
    await paused;
    return resume;
}

async function expectNothingLeft(page) {
    assert.deepEqual(await privateFiles(page), [], 'nothing is left in private storage');
}

// Each refusal: the window's text, the Chinese reason, nothing written.
const kRefusals = [
    { name: 'already translated', file: () => files.native, text: 'kMsgWrongDisc',
      detail: 'kMsgReasonAlreadyTranslated' },
    { name: 'second disc', file: () => files.secondDisc, text: 'kMsgSecondDisc', detail: null },
    { name: 'not a disc image', file: () => files.notAnImage, text: 'kMsgWrongDisc', detail: 'kMsgReasonNotDiscImage' },
    { name: 'packed format', file: () => files.packed, text: 'kMsgWrongDisc', detail: 'kMsgReasonPackedFormat',
      reason: '7z' },
    { name: 'damaged compressed image', file: () => files.damagedCso, text: 'kMsgWrongDisc',
      detail: 'kMsgReasonDamagedCompressed', reason: 'CSO' },
];

const cases = {
    // The demo image through the button, then again dropped on the picture in the same tab: both
    // downloads are the command line's image; the first private copy is gone once the second build starts.
    async 'choose-and-drop'({ browser, site }) {
        const page = await openPage(browser, site.url, { setUp: withoutSavePicker });
        const t = await loadTexts(page);
        assert.equal(await page.title(), t('kMsgWindowTitle'));
        assert.equal(await page.$eval('#status', e => e.textContent), t('kMsgStatusDropSource'));
        assert.equal(await page.$eval('#choose', e => e.textContent), t('kMsgWebChooseFile'));
        await chooseFile(page, files.original);
        await expectBuilt(browser, page, t, 'chosen');
        const first = await privateFiles(page);
        assert.equal(first.length, 1, 'the private copy stays for the download');
        await dropFile(page, files.original);
        await expectBuilt(browser, page, t, 'dropped');
        const second = await privateFiles(page);
        assert.equal(second.length, 1);
        assert.notEqual(second[0], first[0], 'the earlier private copy was removed when the next build started');
        // The next visit removes what this tab left.
        await page.close();
        const next = await openPage(browser, site.url);
        await expectNothingLeft(next);
    },

    // The save picker's path, with the picker replaced (headless Chromium cannot show it): a file of
    // private storage stands for the picked file, streamed into as into one on disk. Then a pick
    // whose writing fails: the page removes the empty file the pick made and says so.
    async save({ browser, site }) {
        const page = await openPage(browser, site.url, {
            setUp: () => {
                window.showSaveFilePicker = async ({ suggestedName }) => {
                    window.suggestedName = suggestedName;
                    if (!window.failingPick) {
                        return (await navigator.storage.getDirectory()).getFileHandle('picked.iso', { create: true });
                    }
                    window.removedPick = false;
                    return {
                        createWritable: async () => new WritableStream({
                            write() { throw new DOMException('the disk is full', 'QuotaExceededError'); },
                        }),
                        getFile: async () => new File([], suggestedName),
                        remove: async () => { window.removedPick = true; },
                    };
                };
            },
        });
        const t = await loadTexts(page);
        await chooseFile(page, files.original);
        const built = await outcome(page);
        assert.ok(built.save && !built.download, 'a Save button where the browser has the picker');
        await page.click('#save');
        await page.waitForFunction(text => document.getElementById('status').textContent === text, {},
                                   t('kMsgWebSaved'));
        const picked = await page.evaluate(async () => {
            const file = await (await (await navigator.storage.getDirectory()).getFileHandle('picked.iso')).getFile();
            const digest = await crypto.subtle.digest('SHA-256', await file.arrayBuffer());
            const hex = [...new Uint8Array(digest)].map(b => b.toString(16).padStart(2, '0')).join('');
            return { name: window.suggestedName, size: file.size, hex };
        });
        const native = readFileSync(files.native);
        assert.match(picked.name, /\.iso$/);
        assert.equal(picked.size, native.length);
        assert.equal(picked.hex, createHash('sha256').update(native).digest('hex'), 'the saved file is the command line\'s image');

        await page.evaluate(() => { window.failingPick = true; });
        await page.click('#save');
        await page.waitForFunction(text => document.getElementById('message-text').textContent === text, {},
                                   t('kMsgWebSaveFailed'));
        assert.equal(await page.evaluate(() => window.removedPick), true, 'the empty file of the failed pick is removed');
    },

    // The same page in Firefox: a build from the chosen file gives the command line's image (its
    // size and CRC-32 as the page reports them) and a download; a wrong disc is refused.
    async firefox({ site }) {
        const firefox = await launchFirefox();
        try {
            const page = await openPage(firefox, site.url);
            const t = await loadTexts(page);
            await chooseFile(page, files.original);
            const shown = await outcome(page);
            const native = readFileSync(files.native);
            assert.equal(shown.text, t('kMsgBuildOk'));
            assert.equal(shown.detail, t('kMsgWebImageFacts').replace('%s', native.length.toLocaleString('en-US'))
                                                .replace('%s', crc32Of(native).toString(16).toUpperCase().padStart(8, '0')));
            assert.ok(shown.download && !shown.save, 'Firefox has no save picker: a download');
            await dropFile(page, files.secondDisc);
            assert.equal((await outcome(page)).text, t('kMsgSecondDisc'));
        } finally {
            await firefox.close();
        }
    },

    async 'cso-source'({ browser, site }) {
        const page = await openPage(browser, site.url, { setUp: withoutSavePicker });
        const t = await loadTexts(page);
        await dropFile(page, files.cso);
        await expectBuilt(browser, page, t, 'cso');
    },

    async refusals({ browser, site }) {
        const page = await openPage(browser, site.url, { setUp: withoutSavePicker });
        const t = await loadTexts(page);
        for (const refusal of kRefusals) {
            await dropFile(page, refusal.file());
            const shown = await outcome(page);
            assert.equal(shown.caption, t('kMsgCaptionError'), refusal.name);
            assert.equal(shown.text, t(refusal.text), refusal.name);
            assert.equal(shown.detail, refusal.detail ? t(refusal.detail) : '', refusal.name);
            if (refusal.reason) assert.ok(shown.reason.includes(refusal.reason), `${refusal.name}: ${shown.reason}`);
            assert.ok(!shown.download && !shown.save, `${refusal.name}: nothing handed over`);
            await expectNothingLeft(page);
        }
    },

    // The package cannot be fetched: a failure the worker reports itself, not the core, in the
    // window's text for an unreadable package.
    async 'package-missing'({ browser, site }) {
        site.override('/package.bin', join(work, 'no-such-package.bin'));
        const page = await openPage(browser, site.url, { setUp: withoutSavePicker });
        const t = await loadTexts(page);
        await chooseFile(page, files.original);
        const shown = await outcome(page);
        assert.equal(shown.caption, t('kMsgCaptionError'));
        assert.equal(shown.text, t('kMsgPackageDataDamaged'), JSON.stringify(shown));
        assert.match(shown.reason, /404/);
        assert.equal(shown.status, t('kMsgStatusError'));
        assert.ok(!shown.download && !shown.save, 'nothing handed over');
        await expectNothingLeft(page);
    },

    async 'too-little-storage'({ browser, site }) {
        const page = await openPage(browser, site.url, { setUp: withFreeRoom, setUpArg: 10 << 20 });
        const t = await loadTexts(page);
        await chooseFile(page, files.original);
        const shown = await outcome(page);
        assert.ok(shown.text.startsWith(t('kMsgWebTooLittleStorage').split('%s')[0]), shown.text);
        assert.ok(shown.text.includes('10.0 MB'), shown.text);
        assert.equal(shown.detail, t('kMsgWebStorageHintChromium'), 'the hint for this browser');
        assert.equal(shown.status, t('kMsgStatusError'));
        assert.ok(!shown.download);
        await expectNothingLeft(page);
    },

    // The quota is smaller than the image while the page believes there is room. The build reserves
    // its output's whole length before it writes, so the storage is found full right there.
    async 'storage-fills'({ browser, site }) {
        const page = await openPage(browser, site.url, { setUp: withFreeRoom, setUpArg: 1 << 30 });
        const t = await loadTexts(page);
        const session = await page.createCDPSession();
        await session.send('Storage.overrideQuotaForOrigin', { origin: new URL(site.url).origin, quotaSize: 8 << 20 });
        await chooseFile(page, files.original);
        const shown = await outcome(page);
        assert.equal(shown.text, t('kMsgCannotCreateOutput'), JSON.stringify(shown));
        assert.match(shown.reason, /no space left/i);
        assert.equal(shown.status, t('kMsgStatusError'));
        assert.ok(!shown.download);
        await expectNothingLeft(page);
    },

    // The source is changed, then removed, after it was checked and before the build reads it.
    async 'source-changed'({ browser, site }) {
        for (const change of ['changed', 'removed']) {
            const page = await openPage(browser, site.url, { setUp: withGateBeforeBuild });
            const t = await loadTexts(page);
            const source = join(work, `source-${change}.iso`);
            copyFileSync(files.original, source);
            await chooseFile(page, source);
            await page.waitForFunction(() => window.atGate, { timeout: 30000 });
            if (change === 'changed') truncateSync(source, 20 << 20); else unlinkSync(source);
            await page.evaluate(() => window.openGate());
            const shown = await outcome(page);
            assert.ok([t('kMsgCannotOpenSource'), t('kMsgReadWriteError')].includes(shown.text),
                      `${change}: ${JSON.stringify(shown)}`);
            assert.equal(shown.status, t('kMsgStatusError'));
            assert.ok(!shown.download, `${change}: nothing handed over`);
            await expectNothingLeft(page);
            await page.close();
        }
    },

    async cancel({ browser, site }) {
        const page = await openPage(browser, site.url, { setUp: withGateBeforeBuild });
        const t = await loadTexts(page);
        const resume = await stopMidBuild(page, files.original);
        assert.equal((await privateFiles(page)).length, 1, 'the build is writing its output');
        assert.ok((await page.title()).startsWith(t('kMsgProgressCaption').split('%')[0]), 'progress in the title');
        // Cancel while the worker is at its first progress report, with nearly all the build ahead.
        await resume();
        await page.$eval('#cancel', button => button.click());
        const shown = await outcome(page);
        assert.equal(shown.text, t('kMsgCancelled'));
        assert.equal(shown.status, t('kMsgCancelled'));
        assert.equal(shown.title, t('kMsgWindowTitle'));
        assert.ok(!shown.download && !shown.save, 'nothing handed over');
        // The page removes the private file once the ended worker has let go of it.
        await page.waitForFunction(async () => {
            for await (const name of (await navigator.storage.getDirectory()).keys()) return !name;
            return true;
        }, { timeout: 10000, polling: 100 });
    },

    // The tab is closed mid-build: the next visit finds nothing of it.
    async 'tab-closed'({ browser, site }) {
        const page = await openPage(browser, site.url, { setUp: withGateBeforeBuild });
        await stopMidBuild(page, files.original);
        assert.equal((await privateFiles(page)).length, 1);
        await page.close();
        const next = await openPage(browser, site.url);
        await expectNothingLeft(next);
    },

    // Each link area opens its page once per click; elsewhere a click opens nothing.
    async links({ browser, site }) {
        const page = await openPage(browser, site.url);
        const spots = JSON.parse(readFileSync(join(options.site, 'hot-spots.json'), 'utf8'));
        const opened = [];
        browser.on('targetcreated', target => { if (target.type() === 'page') opened.push(target.url()); });
        await page.setRequestInterception(false);
        const clicks = [
            { at: [350, 160], url: spots[0].url },
            { at: [350, 185], url: spots[1].url },
            { at: [300, 200], url: null },
            { at: [400, 150], url: null },
            { at: [600, 400], url: null },
        ];
        for (const click of clicks) {
            opened.length = 0;
            const point = await picturePoint(page, ...click.at);
            const cursor = await page.evaluate(({ x, y }) => getComputedStyle(document.elementFromPoint(x, y)).cursor, point);
            assert.equal(cursor, click.url ? 'pointer' : 'auto', `the cursor at ${click.at}`);
            await page.mouse.click(point.x, point.y);
            await new Promise(resolve => setTimeout(resolve, 1000));
            assert.deepEqual(opened, click.url ? [click.url] : [], `a click at ${click.at}`);
        }
        for (const page of await browser.pages()) if (page.url() !== site.url) await page.close();
    },

    // The page at a desktop size and at a phone's, before and after a build, for a person to look at.
    async screenshots({ browser, site }) {
        const folder = join(work, 'screenshots');
        mkdirSync(folder, { recursive: true });
        for (const [name, width, height] of [['desktop', 1280, 800], ['phone', 390, 844]]) {
            const page = await openPage(browser, site.url, { setUp: withoutSavePicker, width, height });
            await page.screenshot({ path: join(folder, `${name}.png`) });
            await chooseFile(page, files.original);
            await outcome(page);
            await page.screenshot({ path: join(folder, `${name}-built.png`) });
            await dropFile(page, files.secondDisc);
            await outcome(page);
            await page.screenshot({ path: join(folder, `${name}-refused.png`) });
            await page.close();
        }
    },

    // Offline after the first visit, and a new package.bin alone (no new build) reaches the next visit.
    async offline({ browser, site }) {
        const page = await openPage(browser, site.url);
        await page.waitForFunction(async () => (await navigator.serviceWorker.ready) && !!navigator.serviceWorker.controller,
                                   { timeout: 30000 });
        const cacheNames = () => page.evaluate(async () => (await caches.keys()).filter(n => n.startsWith('tessaly-')));
        const version = JSON.parse(readFileSync(join(options.site, 'build-info.json'), 'utf8')).version;
        const first = readFileSync(join(options.site, 'package.bin'));
        const hex = bytes => crc32Of(bytes).toString(16).toUpperCase().padStart(8, '0');
        assert.deepEqual(await cacheNames(), [`tessaly-site-${version}-${hex(first)}`]);

        // The team replaces package.bin: the next visit caches the new one under a new name.
        const replaced = join(work, 'replaced-package.bin');
        const bytes = Buffer.concat([first, Buffer.from('another package')]);
        (await import('node:fs')).writeFileSync(replaced, bytes);
        site.override('/package.bin', replaced);
        await page.reload();
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
        assert.deepEqual(await cacheNames(), [`tessaly-site-${version}-${hex(bytes)}`]);
        const cachedLength = await page.evaluate(async name => (await (await caches.open(name)).match('package.bin')).arrayBuffer().then(b => b.byteLength),
                                                 `tessaly-site-${version}-${hex(bytes)}`);
        assert.equal(cachedLength, bytes.length);

        // The server is gone: the page still opens from the cache.
        site.override('/package.bin', join(options.site, 'package.bin'));
        await site.close();
        await page.reload();
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 30000 });
        assert.equal(await page.$eval('#choose', e => e.disabled), false);
    },
};

const name = positionals[0];
if (name === 'fixtures') process.exit(0);  // made above, once for all the cases
if (!cases[name]) {
    console.error(`page_test: no case '${name}'; cases: ${Object.keys(cases).join(', ')}`);
    process.exit(64);
}
const site = await serveSite(options.site);
const browser = await launchBrowser();
let failed = false;
try {
    await cases[name]({ browser, site });
    console.log(`${name}: passed`);
} catch (e) {
    failed = true;
    console.error(`${name}: FAILED\n${e.stack ?? e}`);
} finally {
    await browser.close();
    await site.close().catch(() => {});
}
process.exit(failed ? 1 : 0);
