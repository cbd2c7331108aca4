#pragma once
// Writes an image as a CSO (version 1, 2048-byte blocks, index shift 0), compressing blocks on
// worker threads and writing them in image order. Each compressed block is inflated again and
// compared before it is written, so what we write always decompresses to the bytes given.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace tessaly::cso {

// libdeflate's compression levels.
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 12;
// The lowest level whose output is no larger than the reference tool's fast mode on ordinary
// files (bench/cso_levels: 300 MB of programs and documents, 2 cores: level 5 came 0.1 % larger,
// level 6 0.02 % smaller in a fifth of its time; levels 7-9 took 1.6-2.6 times as long for
// 0.1 % less).
constexpr int kDefaultLevel = 6;

// How many compressing threads a writer gets by default: one per core, or none (compression on
// the caller's thread) in a build made for a target without threads.
unsigned DefaultCompressionThreads();

// The bytes before the first block: the header and the whole index, reserved when the file is
// opened so that the index can be written last.
uint64_t DataStart(uint64_t imageBytes);

class CsoWriter {
public:
    // `file` is open for writing and at least DataStart(imageBytes) long. `threads` 0 compresses
    // on the caller's thread; the bytes written are the same for any number.
    CsoWriter(CFile& file, uint64_t imageBytes, int level, unsigned threads);
    // Stops the workers; an unfinished file keeps a zeroed header, so no reader takes it for a
    // complete image.
    ~CsoWriter();
    CsoWriter(const CsoWriter&) = delete;
    CsoWriter& operator=(const CsoWriter&) = delete;

    // The image's next bytes, in order. Throws CFileException when the file cannot be written,
    // std::runtime_error when a compressed block does not inflate to its bytes.
    void Write(const uint8_t* data, size_t length);
    // The image bytes taken so far.
    uint64_t Position() const { return m_position; }
    // Pads the last block with zeros, writes the rest, the index and then the header; returns
    // the file's size. The caller closes the file.
    uint64_t Finish();

private:
    struct Batch;
    struct Coder;

    void stopWorkers();
    void submit();
    void writeFront(std::unique_lock<std::mutex>& lock);
    void writeBatch(Batch& batch);
    void work();
    std::unique_ptr<Batch> freshBatch();

    CFile& m_file;
    const uint64_t m_imageBytes;
    const int m_level;
    uint64_t m_position = 0;
    uint64_t m_fileOffset;         // where the next block goes
    std::vector<uint32_t> m_index;  // one entry per block written, then the end
    std::unique_ptr<Batch> m_filling;
    std::vector<std::unique_ptr<Batch>> m_spare;
    std::unique_ptr<Coder> m_ownCoder;  // when there are no workers

    // Batches handed to the workers, in image order; the front is written once it is done.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Batch>> m_inFlight;
    uint64_t m_frontNumber = 0;  // the number of m_inFlight's front batch
    uint64_t m_submitted = 0;    // batches handed over
    uint64_t m_taken = 0;        // batches a worker has started
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

}  // namespace tessaly::cso
