#include "iso/cso_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "iso/cso_format.h"
#include "platform/byte_order.h"

namespace tessaly::cso {

namespace {

constexpr uint32_t kBlockBytes = kWrittenBlockSize;
// Blocks a worker compresses in one go: large enough that handing work over costs little, small
// enough that the batches in flight stay a few MiB.
constexpr uint32_t kBatchBlocks = 128;
constexpr uint32_t kBatchBytes = kBatchBlocks * kBlockBytes;
constexpr uint64_t kIndexEntryBytes = 4;

// From this level on, a block that barely shrinks is also tried as a stored block of its first
// bytes followed by the rest compressed: data that does not compress followed by stuffing or
// padding (video and audio packs, a file's last sector) costs a Huffman table less that way.
constexpr int kSplitTrialLevel = 10;
constexpr size_t kSplitTrialAbove = kBlockBytes * 3 / 4;
// A stored block's header, byte-aligned: the block type bits padded to a byte, LEN and NLEN.
constexpr size_t kStoredHeaderBytes = 5;
constexpr uint32_t kSplitCoarseStep = 256;
constexpr uint32_t kSplitFinestStep = 32;

uint64_t BlockCount(uint64_t imageBytes) { return (imageBytes + kBlockBytes - 1) / kBlockBytes; }

}  // namespace

unsigned DefaultCompressionThreads() {
#ifdef TESSALY_SINGLE_THREADED
    return 0;
#else
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

uint64_t DataStart(uint64_t imageBytes) { return kHeaderBytes + (BlockCount(imageBytes) + 1) * kIndexEntryBytes; }

// One worker's libdeflate state: a compressor at the writer's level and a decompressor for the check.
struct CsoWriter::Coder {
    explicit Coder(int compressionLevel)
        : level(compressionLevel), compressor(libdeflate_alloc_compressor(compressionLevel)), decompressor(libdeflate_alloc_decompressor()) {
        if (compressor == nullptr || decompressor == nullptr) {
            release();
            throw std::bad_alloc();
        }
    }
    ~Coder() { release(); }
    void release() {
        if (compressor) libdeflate_free_compressor(compressor);
        if (decompressor) libdeflate_free_decompressor(decompressor);
    }
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;

    // The block in `out` (room for kBlockBytes - 1), as short as this level finds; 0 when it
    // does not shrink.
    size_t Deflate(const uint8_t* block, uint8_t* out) {
        size_t best = libdeflate_deflate_compress(compressor, block, kBlockBytes, out, kBlockBytes - 1);
        if (level < kSplitTrialLevel || (best != 0 && best <= kSplitTrialAbove)) return best;
        // Coarse split points, then finer ones around the best so far.
        uint32_t bestSplit = 0;
        auto trySplit = [&](uint32_t split) {
            const size_t limit = best == 0 ? kBlockBytes - 1 : best - 1;
            if (split == 0 || split >= kBlockBytes || kStoredHeaderBytes + split >= limit) return;
            const size_t rest = libdeflate_deflate_compress(compressor, block + split, kBlockBytes - split,
                                                            trial + kStoredHeaderBytes + split,
                                                            limit - kStoredHeaderBytes - split);
            if (rest == 0) return;
            trial[0] = 0;  // not the last block; stored
            trial[1] = static_cast<uint8_t>(split);
            trial[2] = static_cast<uint8_t>(split >> 8);
            trial[3] = static_cast<uint8_t>(~split);
            trial[4] = static_cast<uint8_t>(~split >> 8);
            std::memcpy(trial + kStoredHeaderBytes, block, split);
            best = kStoredHeaderBytes + split + rest;
            bestSplit = split;
            std::memcpy(out, trial, best);
        };
        for (uint32_t split = kSplitCoarseStep; split < kBlockBytes; split += kSplitCoarseStep) trySplit(split);
        for (uint32_t step = kSplitCoarseStep / 2; step >= kSplitFinestStep && bestSplit != 0; step /= 2) {
            const uint32_t around = bestSplit;
            trySplit(around - step);
            trySplit(around + step);
        }
        return best;
    }

    const int level;
    libdeflate_compressor* compressor;
    libdeflate_decompressor* decompressor;
    uint8_t check[kBlockBytes];
    uint8_t trial[kBlockBytes];
};

// Up to kBatchBlocks whole blocks of the image, and what they become in the file.
struct CsoWriter::Batch {
    uint64_t firstBlock = 0;
    uint32_t filled = 0;  // image bytes in `input`
    std::vector<uint8_t> input = std::vector<uint8_t>(kBatchBytes);
    std::vector<uint8_t> output = std::vector<uint8_t>(kBatchBytes);
    uint32_t outputBytes = 0;
    uint32_t stored[kBatchBlocks] = {};  // each block's length in the file, kPlainBit when plain
    bool done = false;
    std::exception_ptr failure;

    uint32_t Blocks() const { return filled / kBlockBytes; }

    void Compress(Coder& coder) {
        outputBytes = 0;
        for (uint32_t i = 0; i < Blocks(); ++i) {
            const uint8_t* block = input.data() + static_cast<size_t>(i) * kBlockBytes;
            uint8_t* out = output.data() + outputBytes;
            // A block that does not shrink is stored plain.
            const size_t packed = coder.Deflate(block, out);
            if (packed == 0) {
                std::memcpy(out, block, kBlockBytes);
                stored[i] = kBlockBytes | kPlainBit;
                outputBytes += kBlockBytes;
                continue;
            }
            size_t inflated = 0;
            const auto result = libdeflate_deflate_decompress(coder.decompressor, out, packed, coder.check,
                                                              kBlockBytes, &inflated);
            if (result != LIBDEFLATE_SUCCESS || inflated != kBlockBytes ||
                std::memcmp(coder.check, block, kBlockBytes) != 0)
                throw std::runtime_error("compressed block " + std::to_string(firstBlock + i) +
                                         " does not inflate to its bytes");
            stored[i] = static_cast<uint32_t>(packed);
            outputBytes += static_cast<uint32_t>(packed);
        }
    }
};

CsoWriter::CsoWriter(CFile& file, uint64_t imageBytes, int level, unsigned threads)
    : m_file(file), m_imageBytes(imageBytes), m_level(level), m_fileOffset(DataStart(imageBytes)) {
    if (level < kMinLevel || level > kMaxLevel) throw std::invalid_argument("CSO level out of range");
    m_index.reserve(BlockCount(imageBytes) + 1);
    m_filling = freshBatch();
    if (threads == 0) m_ownCoder = std::make_unique<Coder>(level);
    try {
        for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back([this] { work(); });
    } catch (...) {
        stopWorkers();
        throw;
    }
    try {
        m_file.Seek(static_cast<int64_t>(m_fileOffset), CFile::begin);
    } catch (...) {
        stopWorkers();
        throw;
    }
}

CsoWriter::~CsoWriter() { stopWorkers(); }

void CsoWriter::stopWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
}

std::unique_ptr<CsoWriter::Batch> CsoWriter::freshBatch() {
    std::unique_ptr<Batch> batch;
    if (m_spare.empty()) {
        batch = std::make_unique<Batch>();
    } else {
        batch = std::move(m_spare.back());
        m_spare.pop_back();
    }
    batch->firstBlock = m_position / kBlockBytes;
    batch->filled = 0;
    batch->done = false;
    batch->failure = nullptr;
    return batch;
}

void CsoWriter::Write(const uint8_t* data, size_t length) {
    if (length > m_imageBytes - m_position) throw std::logic_error("more bytes than the CSO's image");
    while (length > 0) {
        const size_t n = std::min<size_t>(length, kBatchBytes - m_filling->filled);
        std::memcpy(m_filling->input.data() + m_filling->filled, data, n);
        m_filling->filled += static_cast<uint32_t>(n);
        m_position += n;
        data += n;
        length -= n;
        if (m_filling->filled == kBatchBytes) submit();
    }
}

uint64_t CsoWriter::Finish() {
    if (m_position != m_imageBytes) throw std::logic_error("CSO finished before its image");
    // The last block is padded to a whole block, as readers accept.
    const uint32_t tail = m_filling->filled % kBlockBytes;
    if (tail != 0) {
        std::memset(m_filling->input.data() + m_filling->filled, 0, kBlockBytes - tail);
        m_filling->filled += kBlockBytes - tail;
    }
    if (m_filling->filled > 0) submit();
    {
        std::unique_lock lock(m_mutex);
        while (!m_inFlight.empty()) writeFront(lock);
    }
    m_index.push_back(static_cast<uint32_t>(m_fileOffset));

    std::vector<uint8_t> index(m_index.size() * kIndexEntryBytes);
    for (size_t i = 0; i < m_index.size(); ++i) PutLe32(index.data() + i * kIndexEntryBytes, m_index[i]);
    m_file.Seek(kHeaderBytes, CFile::begin);
    m_file.Write(index.data(), static_cast<uint32_t>(index.size()));

    // The header last: until it is there, the file does not claim to be a CSO.
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header + kMagic, kCsoMagic, sizeof kCsoMagic);
    PutLe32(header + kHeaderSize, kHeaderBytes);
    PutLe32(header + kUncompressedSize, static_cast<uint32_t>(m_imageBytes));
    PutLe32(header + kUncompressedSize + 4, static_cast<uint32_t>(m_imageBytes >> 32));
    PutLe32(header + kBlockSize, kBlockBytes);
    header[kVersion] = kWrittenVersion;
    header[kIndexShift] = kWrittenIndexShift;
    m_file.Seek(0, CFile::begin);
    m_file.Write(header, kHeaderBytes);
    return m_fileOffset;
}

void CsoWriter::submit() {
    std::unique_ptr<Batch> batch = std::move(m_filling);
    if (m_workers.empty()) {
        batch->Compress(*m_ownCoder);
        writeBatch(*batch);
        m_spare.push_back(std::move(batch));
    } else {
        std::unique_lock lock(m_mutex);
        m_inFlight.push_back(std::move(batch));
        ++m_submitted;
        m_changed.notify_all();
        // Bounded memory: two batches per worker, then the writer waits for the oldest.
        while (!m_inFlight.empty() && (m_inFlight.front()->done || m_inFlight.size() > 2 * m_workers.size()))
            writeFront(lock);
    }
    m_filling = freshBatch();
}

// Waits for the oldest batch, then writes it outside the lock; a worker's failure is raised here,
// in image order.
void CsoWriter::writeFront(std::unique_lock<std::mutex>& lock) {
    m_changed.wait(lock, [this] { return m_inFlight.front()->done; });
    std::unique_ptr<Batch> batch = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    ++m_frontNumber;
    lock.unlock();
    if (batch->failure) {
        lock.lock();
        std::rethrow_exception(batch->failure);
    }
    try {
        writeBatch(*batch);
    } catch (...) {
        lock.lock();
        throw;
    }
    m_spare.push_back(std::move(batch));
    lock.lock();
}

void CsoWriter::writeBatch(Batch& batch) {
    for (uint32_t i = 0; i < batch.Blocks(); ++i) {
        // Index shift 0: every offset must fit the entry's 31 bits.
        if (m_fileOffset > kOffsetMask) throw std::length_error("CSO larger than its index can address");
        const bool plain = (batch.stored[i] & kPlainBit) != 0;
        m_index.push_back(static_cast<uint32_t>(m_fileOffset) | (plain ? kPlainBit : 0));
        m_fileOffset += batch.stored[i] & kOffsetMask;
    }
    if (m_fileOffset > kOffsetMask) throw std::length_error("CSO larger than its index can address");
    m_file.Write(batch.output.data(), batch.outputBytes);
}

void CsoWriter::work() {
    std::unique_ptr<Coder> coder;
    std::exception_ptr setupFailure;
    try {
        coder = std::make_unique<Coder>(m_level);
    } catch (...) {
        setupFailure = std::current_exception();
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_taken < m_submitted; });
        if (m_stop) return;
        Batch& batch = *m_inFlight[m_taken - m_frontNumber];
        ++m_taken;
        lock.unlock();
        try {
            if (setupFailure) std::rethrow_exception(setupFailure);
            batch.Compress(*coder);
        } catch (...) {
            batch.failure = std::current_exception();
        }
        lock.lock();
        batch.done = true;
        m_changed.notify_all();
    }
}

}  // namespace tessaly::cso
