// Images of the demo disc: the original in its own layout, and the translated one laid out as the
// patch must lay it out (package order, back to back, the font's fixed slot, empty files sharing).

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "iso/image_layout.h"
#include "iso/umd_image_writer.h"
#include "package/crc32.h"
#include "package/package_writer.h"
#include "tools/demo/demo_disc.h"
#include "tools/demo/pattern.h"

namespace tessaly::demo {

namespace {

// Files are read, hashed and written a megabyte at a time, so pattern and composed contents far
// larger than memory never have to be held whole.
constexpr uint32_t kChunk = 1024 * 1024;

// The contents pointer borrows from the DemoDisc, which must outlive the writeImage call that
// receives it.
struct Placed {
    const Contents* contents;
    uint32_t sector;
};

// Streams the header and the files to `path` (when given) and returns size and CRC-32.
ImageFacts writeImage(const std::vector<uint8_t>& header, std::vector<Placed> files, uint32_t volumeSectors,
                      const std::filesystem::path& path) {
    // The vector is taken by value, so sorting by start sector leaves the caller's order alone;
    // the overlap check and the zero gaps below depend on ascending order.
    std::sort(files.begin(), files.end(), [](const Placed& a, const Placed& b) { return a.sector < b.sector; });
    std::ofstream out;
    // With an empty path no file is opened and only the size and CRC-32 are computed.
    if (!path.empty()) {
        out.open(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot create " + path.string());
    }
    std::vector<uint8_t> chunk(kChunk);
    uint32_t crc = 0;
    uint64_t at = 0;
    // Every byte, written or not, passes through the CRC and advances `at`, the current byte
    // position in the image.
    auto emit = [&](const uint8_t* data, uint64_t n) {
        Crc32Update(data, crc, n);
        if (out.is_open()) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        at += n;
    };
    auto zeros = [&](uint64_t n) {
        // The buffer is cleared on each call because file data may have been read into it since
        // the last gap.
        std::fill(chunk.begin(), chunk.end(), 0);
        while (n > 0) {
            const uint64_t piece = std::min<uint64_t>(n, kChunk);
            emit(chunk.data(), piece);
            n -= piece;
        }
    };
    emit(header.data(), header.size());
    for (const Placed& f : files) {
        const uint64_t start = static_cast<uint64_t>(f.sector) * kSectorBytes;
        // Without this check a file starting before the previous one ended would make `start - at`
        // wrap around to a huge gap.
        if (start < at) throw std::logic_error("demo image files overlap");
        zeros(start - at);
        // A 2.5 MB file goes out as pieces of 1 MB, 1 MB and 0.5 MB; a zero-size file emits
        // nothing.
        for (uint32_t done = 0; done < f.contents->size;) {
            const uint32_t n = std::min(kChunk, f.contents->size - done);
            f.contents->Read(done, chunk.data(), n);
            emit(chunk.data(), n);
            done += n;
        }
    }
    // The tail is padded with zeros up to the volume's end, so the returned size is volumeSectors
    // times kSectorBytes.
    zeros(static_cast<uint64_t>(volumeSectors) * kSectorBytes - at);
    if (out.is_open() && !out.flush()) throw std::runtime_error("cannot write " + path.string());
    return {at, crc};
}

}  // namespace

// The file list is filled before UmdHeaderSectors is called because the header's size depends on
// it; sectors are then handed out by ImageLayout in package order.
UmdLayout TranslatedLayout(const DemoDisc& disc) {
    UmdLayout layout;
    layout.volumeId = "QUILLMOOR2_DISC1";
    for (const auto& f : disc.files) layout.files.push_back({f.path, f.translated.size, 0});
    ImageLayout placed(UmdHeaderSectors(layout));
    for (auto& f : layout.files) f.startSector = placed.Place(f.path, f.size);
    layout.volumeSectors = placed.VolumeSectors();
    return layout;
}

ImageFacts WriteOriginalImage(const DemoDisc& disc, const std::filesystem::path& path) {
    UmdLayout layout;
    layout.volumeId = "QUILLMOOR2_DISC1";
    // Another order than the package's (reversed by default), so copied files move.
    std::vector<const DemoFile*> order;
    if (disc.originalOrder.empty()) {
        for (const auto& f : disc.files) order.push_back(&f);
        std::reverse(order.begin(), order.end());
    } else {
        for (size_t index : disc.originalOrder) order.push_back(&disc.files.at(index));
    }
    // Files are dropped only after ordering, so the indexes in originalOrder still refer to
    // disc.files.
    order.erase(std::remove_if(order.begin(), order.end(), [](const DemoFile* f) { return !f->inOriginal; }),
                order.end());
    for (const DemoFile* f : order) layout.files.push_back({f->path, f->original.size, 0});
    uint32_t next = UmdHeaderSectors(layout);
    std::vector<Placed> placed;
    for (size_t i = 0; i < order.size(); ++i) {
        layout.files[i].startSector = next;
        placed.push_back({&order[i]->original, next});
        // Each file starts where the previous one's sectors and the gap end: a file of 2 sectors
        // with a gap of 5 moves `next` on by 7.
        next += SectorsFor(order[i]->original.size) + disc.originalGapSectors;
    }
    layout.volumeSectors = next;
    return writeImage(BuildUmdHeader(layout), placed, next, path);
}

ImageFacts WriteTranslatedImage(const DemoDisc& disc, const std::filesystem::path& path) {
    const UmdLayout layout = TranslatedLayout(disc);
    std::vector<Placed> placed;
    // layout.files is in disc.files' order, because TranslatedLayout pushes them in that order, so
    // index i pairs each file with its sector.
    for (size_t i = 0; i < disc.files.size(); ++i) placed.push_back({&disc.files[i].translated, layout.files[i].startSector});
    return writeImage(BuildUmdHeader(layout), placed, layout.volumeSectors, path);
}

// The header comes from the same TranslatedLayout as WriteTranslatedImage's, so both agree. Mode 0
// entries carry their full bytes, mode 2 entries their archive records, and mode 1 entries only
// their size and CRC.
std::vector<uint8_t> MakePackage(const DemoDisc& disc) {
    const UmdLayout layout = TranslatedLayout(disc);
    std::vector<PackageEntryInput> entries;
    for (const auto& f : disc.files) {
        PackageEntryInput e;
        e.path = f.path;
        e.size = f.translated.size;
        e.crc = f.translated.Crc();
        e.mode = f.mode;
        if (f.mode == 0) e.stored = f.translated.Materialise();
        if (f.mode == 2) e.stored = f.records;
        entries.push_back(std::move(e));
    }
    return EncodePatchPackage(BuildUmdHeader(layout), entries);
}

Contents Contents::Bytes(std::vector<uint8_t> data) {
    Contents c;
    c.size = static_cast<uint32_t>(data.size());
    // Copies of this Contents share the one held vector.
    c.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    return c;
}

// With neither bytes nor segments set, Read falls through to FillPattern of this seed.
Contents Contents::Pattern(uint64_t seed, uint32_t size, Texture texture) {
    Contents c;
    c.seed = seed;
    c.size = size;
    c.texture = texture;
    return c;
}

Contents Contents::Composed(std::vector<Segment> segments, uint32_t size) {
    Contents c;
    c.size = size;
    c.segments = std::make_shared<const std::vector<Segment>>(std::move(segments));
    return c;
}

// No range check is made: the caller keeps offset + n within size.
void Contents::Read(uint64_t offset, uint8_t* out, uint32_t n) const {
    if (bytes) {
        std::copy_n(bytes->data() + offset, n, out);
    } else if (segments) {
        // Zeroing first makes the gaps between segments read as zeros.
        std::fill_n(out, n, 0);
        const uint64_t end = offset + n;
        // The first segment that ends after `offset`; segments do not overlap.
        auto it = std::upper_bound(segments->begin(), segments->end(), offset,
                                   [](uint64_t at, const Segment& s) { return at < s.offset + s.length; });
        // With segments [100,150) and [200,300), Read(120, out, 100) copies 120..149 to out[0..30)
        // and 200..219 to out[80..100), leaving out[30..80) zero.
        for (; it != segments->end() && it->offset < end; ++it) {
            const uint64_t from = std::max(offset, it->offset);
            const uint64_t to = std::min(end, it->offset + it->length);
            uint8_t* target = out + (from - offset);
            // Offsets are relative to the segment's start, so a pattern is counted from that
            // stretch's own beginning.
            if (it->bytes) std::copy_n(it->bytes->data() + (from - it->offset), to - from, target);
            else FillPattern(it->seed, from - it->offset, target, to - from, it->texture);
        }
    } else {
        FillPattern(seed, offset, out, n, texture);
    }
}

// Held bytes are hashed directly; other contents are streamed through Read in chunks, so a large
// pattern is never materialised just for its CRC.
uint32_t Contents::Crc() const {
    if (bytes) {
        uint32_t crc = 0;
        Crc32Update(bytes->data(), crc, bytes->size());
        return crc;
    }
    std::vector<uint8_t> chunk(kChunk);
    uint32_t crc = 0;
    for (uint32_t done = 0; done < size;) {
        const uint32_t n = std::min(kChunk, size - done);
        Read(done, chunk.data(), n);
        Crc32Update(chunk.data(), crc, n);
        done += n;
    }
    return crc;
}

std::vector<uint8_t> Contents::Materialise() const {
    // Even held bytes are returned as a copy, not shared.
    if (bytes) return *bytes;
    std::vector<uint8_t> out(size);
    Read(0, out.data(), size);
    return out;
}

}  // namespace tessaly::demo
