#include "builder/image_build_job.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "archive/archive_patch.h"
#include "builder/output_sink.h"
#include "iso/disc_image.h"
#include "iso/disc_image_stream.h"
#include "iso/image_layout.h"
#include "iso/iso_index.h"
#include "package/crc32.h"
#include "package/patch_package.h"
#include "platform/file.h"
#include "platform/file_identity.h"

namespace tessaly {

namespace {

// Every byte of modes 1 and 2 passes through these buffers: the reader fills one while the job
// writes the other. One build runs at a time.
uint8_t s_transferBuffers[2][kTransferBufferBytes];

constexpr uint32_t kProgressStart = 0;
constexpr uint32_t kProgressSourceOpen = 1;
constexpr uint32_t kProgressLaidOut = 30;
constexpr uint32_t kProgressOutputReady = 31;
constexpr uint32_t kProgressWritingSpan = 969;
constexpr uint32_t kProgressWritten = 999;
constexpr uint32_t kProgressDone = 1000;

// One step of the writing, as the reader hands it over in the job's order: the start of an entry,
// then each of its pieces. A failure takes the place of the step where it happened, so the job
// raises it exactly where a sequential job would have.
struct Step {
    const uint8_t* data = nullptr;  // the piece: package bytes (mode 0) or a transfer buffer
    uint32_t length = 0;
    std::exception_ptr failure;
};

// Every step of the writing in the job's order: reads (or, for stored files, points at) the
// pieces of entries 0..N, filling the two transfer buffers in turn.
class StepSource {
public:
    explicit StepSource(PatchPackage& package) : m_package(package) {}

    // False once every entry has been handed over.
    bool More() const { return m_entry <= m_package.entryCount; }
    // Whether the next step is a piece (which takes a transfer buffer) rather than an entry's start.
    bool NextIsPiece() const { return m_remaining > 0; }

    Step Next() {
        if (m_remaining == 0) {
            startEntry();
            return Step{};
        }
        PatchEntry& entry = m_package.entries[m_entry];
        const uint32_t n = m_remaining < kTransferBufferBytes ? m_remaining : kTransferBufferBytes;
        Step step;
        step.length = n;
        if (static_cast<EntryMode>(entry.mode) == EntryMode::Stored) {
            step.data = m_stored;
            m_stored += n;
        } else {
            uint8_t* buffer = s_transferBuffers[m_nextBuffer];
            m_nextBuffer ^= 1;
            const uint32_t got = entry.mode == static_cast<uint32_t>(EntryMode::Copied)
                                     ? entry.sourceImage->ReadAt(m_sourceAt, buffer, n)
                                     : entry.archive->Read(buffer, n);
            m_sourceAt += n;
            // A file that runs past the end of the source is written with a zero tail; its CRC tells.
            if (got < n) std::memset(buffer + got, 0, n - got);
            step.data = buffer;
        }
        m_remaining -= n;
        if (m_remaining == 0) ++m_entry;
        return step;
    }

private:
    void startEntry() {
        const PatchEntry& entry = m_package.entries[m_entry];
        m_sourceAt = entry.sourceOffset;
        m_stored = entry.data;
        m_remaining = entry.size;
        if (m_remaining == 0) ++m_entry;  // an empty file has no pieces
    }

    PatchPackage& m_package;
    uint32_t m_entry = 0;
    uint32_t m_remaining = 0;  // of the current entry; 0 before its start
    uint64_t m_sourceAt = 0;
    const uint8_t* m_stored = nullptr;
    uint32_t m_nextBuffer = 0;
};

#ifdef TESSALY_SINGLE_THREADED

// Without threads each step is read when the job takes it, so its failure is raised right there.
class PieceReader {
public:
    explicit PieceReader(PatchPackage& package) : m_steps(package) {}

    void TakeEntryStart() { m_steps.Next(); }
    Step TakePiece() { return m_steps.Next(); }
    void Release() {}

private:
    StepSource m_steps;
};

#else

// Runs the steps on a thread of its own, one piece ahead of the job, so that reading overlaps
// checking and writing (the job's thread takes the CRC-32: reading from the page cache costs more
// than writing into it). At most two pieces are out at a time: the one being written and the
// next. The source file and the archive trees are touched only by this thread until it has been
// joined.
class PieceReader {
public:
    explicit PieceReader(PatchPackage& package) : m_steps(package), m_thread([this] { run(); }) {}
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;
    ~PieceReader() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The start of the next entry.
    void TakeEntryStart() { take(); }
    // The next piece of the current entry; rethrows the failure of its read.
    Step TakePiece() { return take(); }
    // The piece last taken has been written: its buffer may be filled again.
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            --m_piecesOut;
        }
        m_changed.notify_all();
    }

private:
    static constexpr uint32_t kPiecesOut = 2;

    Step take() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        Step step = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        if (step.failure) std::rethrow_exception(step.failure);
        return step;
    }

    // False when the job has stopped listening.
    bool hand(Step step, bool piece) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return false;
            m_ready.push_back(std::move(step));
            if (piece) ++m_piecesOut;
        }
        m_changed.notify_all();
        return true;
    }

    // False when the job has stopped listening.
    bool waitForRoom() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_piecesOut < kPiecesOut; });
        return !m_stop;
    }

    void run() {
        try {
            while (m_steps.More()) {
                const bool piece = m_steps.NextIsPiece();
                if (piece && !waitForRoom()) return;
                if (!hand(m_steps.Next(), piece)) return;
            }
        } catch (...) {
            Step failed;
            failed.failure = std::current_exception();
            hand(std::move(failed), false);
        }
    }

    StepSource m_steps;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Step> m_ready;
    uint32_t m_piecesOut = 0;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the members above exist
};

#endif

class Job {
public:
    explicit Job(BuildContext& context)
        : m_context(context), m_package(context.Package()), m_cancel(context.CancelFlag()) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    // The mode-1 entries point at our source file only while the job runs.
    ~Job() {
        for (uint32_t i = 0; i <= m_package.entryCount && m_package.entries; ++i)
            m_package.entries[i].sourceImage = nullptr;
    }

    JobResult Run();

private:
    bool cancelled() const { return m_cancel.load(); }
    void openOutput();
    void layOut();
    void layOutEntry(PatchEntry& entry, uint32_t sector);
    bool writeEntries();
    void imageCrcUpTo(uint64_t offset);
    bool writeEntry(uint32_t index, PatchEntry& entry, PieceReader& reader);

    BuildContext& m_context;
    PatchPackage& m_package;
    std::atomic<bool>& m_cancel;
    const bool m_dryRun = m_context.DryRun();
    bool m_verifyFailed = false;
    std::unique_ptr<IsoIndex> m_sourceIndex;
    // Shared with the archive trees' streams, which the package keeps after the job.
    std::shared_ptr<DiscImage> m_source;
    std::unique_ptr<OutputSink> m_output;
    uint64_t m_outputBytes = 0;
    uint64_t m_sourceLength = 0;
    uint32_t m_totalBytes = 0;
    // The whole image's CRC-32 in image order, the gaps between files counted as the zeros
    // they are: the figure users compare with a published one, without reading the image again.
    uint32_t m_imageCrc = 0;
    uint64_t m_imageCrcEnd = 0;
};

JobResult Job::Run() {
    m_verifyFailed = false;
    if (cancelled()) return JobResult::Cancelled;
    m_context.ReportProgress(kProgressStart);

    std::string refusal;
    m_source = OpenDiscImage(m_context.SourcePath(), refusal);
    if (!m_source) throw CPathException(kMsgCannotOpenSource);
    m_sourceIndex = std::make_unique<IsoIndex>();
    m_sourceIndex->openImage(*m_source);
    if (!m_sourceIndex->volume) throw CPathException(kMsgCannotOpenSource);
    m_sourceLength = m_source->Size();
    if (cancelled()) return JobResult::Cancelled;
    m_context.ReportProgress(kProgressSourceOpen);

    layOut();
    if (cancelled()) return JobResult::Cancelled;
    m_context.ReportProgress(kProgressLaidOut);

    if (!m_dryRun) openOutput();
    if (cancelled()) return JobResult::Cancelled;
    m_context.ReportProgress(kProgressOutputReady);

    if (!writeEntries()) return JobResult::Cancelled;
    if (cancelled()) return JobResult::Cancelled;
    imageCrcUpTo(m_totalBytes);
    m_context.ReportProgress(kProgressWritten);

    if (!m_dryRun) m_outputBytes = m_output->Finish();
    m_source->Close();  // the archive trees that share it read no more
    m_source.reset();
    if (cancelled()) return JobResult::Cancelled;
    m_context.ReportProgress(kProgressDone);

    m_sourceIndex.reset();
    m_context.ImageWritten(m_totalBytes, m_imageCrc);
    if (!m_dryRun) m_context.OutputWritten(m_outputBytes);
    return m_verifyFailed ? JobResult::VerifyFailed : JobResult::Ok;
}

void Job::imageCrcUpTo(uint64_t offset) {
    static const uint8_t kZeros[64 * 1024] = {};
    // Files are laid out in the order they are written, so the image's bytes arrive in order.
    if (offset < m_imageCrcEnd) throw std::logic_error("image written out of order");
    while (m_imageCrcEnd < offset) {
        const uint64_t piece = std::min<uint64_t>(offset - m_imageCrcEnd, sizeof kZeros);
        Crc32Update(kZeros, m_imageCrc, piece);
        m_imageCrcEnd += piece;
    }
}

void Job::openOutput() {
    // The job truncates its output: never let that be the user's image under another name.
    if (IsSameFile(m_context.SourcePath(), m_context.OutputPath())) throw CPathException(kMsgCannotCreateOutput);
    m_output = OpenOutputSink(m_context.OutputPath(), m_totalBytes, m_context.Output());
}

void Job::layOut() {
    ImageLayout layout(m_package.headerIndex->volume->firstFreeSector);
    for (uint32_t i = 1; i <= m_package.entryCount; ++i) {
        if (cancelled()) return;
        PatchEntry& entry = m_package.entries[i];
        layOutEntry(entry, layout.NextSector());  // sets the size of copied and rebuilt files
        layout.Place(entry.path, entry.size);
        if (!layout.Fits()) throw CPathException(kMsgCannotCreateOutput);
    }
    m_totalBytes = layout.VolumeSectors() * kSectorBytes;
    PatchVolumeSize(m_package.header.get(), layout.VolumeSectors());
}

void Job::layOutEntry(PatchEntry& entry, uint32_t sector) {
    entry.imageOffset = sector * kSectorBytes;
    switch (static_cast<EntryMode>(entry.mode)) {
        case EntryMode::Stored:
            break;
        case EntryMode::Copied:
        case EntryMode::Archive: {
            const IsoFileRecord* record = m_sourceIndex->find(entry.path);
            if (record == nullptr) throw CPathException(kMsgSourceFileNotFound);
            const uint64_t sourceOffset = static_cast<uint64_t>(record->startSector) * kSectorBytes;
            if (sourceOffset > m_sourceLength) throw CPathException(kMsgSourceFileNotFound);
            if (entry.mode == static_cast<uint32_t>(EntryMode::Copied)) {
                entry.sourceImage = m_source.get();
                entry.sourceOffset = static_cast<uint32_t>(sourceOffset);
                entry.archive.reset();
                entry.size = record->size;
            } else {
                entry.archive = std::make_unique<ArchiveNode>(MakeDiscImageStream(m_source),
                                                              static_cast<uint32_t>(sourceOffset), record->size);
                if (!entry.archive->valid) throw CPathException(kMsgSourceFileNotFound);
                if (!ApplyArchivePatchRecords(*entry.archive, entry.data, entry.dataLength))
                    throw CPathException(kMsgSourceFileNotFound);
                if (!entry.archive->RelayoutAndRewind()) throw CPathException(kMsgSourceFileNotFound);
                entry.size = entry.archive->size;
            }
            break;
        }
        default:
            // A mode this program does not know means the package is not what it should be.
            throw CPathException(kMsgPackageDataDamaged);
    }
    PatchFileRecord(m_package.header.get(), entry.newRecord->recordOffset, sector, entry.size);
}

bool Job::writeEntries() {
    PieceReader reader(m_package);  // stopped and joined on every way out, before any file closes
    for (uint32_t i = 0; i <= m_package.entryCount; ++i) {
        if (cancelled()) return false;
        if (!writeEntry(i, m_package.entries[i], reader)) return false;
    }
    return true;
}

bool Job::writeEntry(uint32_t index, PatchEntry& entry, PieceReader& reader) {
    uint64_t written = entry.imageOffset;  // the output's position, also in a dry run
    if (!m_dryRun) m_output->StartEntry(entry.imageOffset);
    reader.TakeEntryStart();
    imageCrcUpTo(entry.imageOffset);
    uint32_t crc = 0;
    uint32_t remaining = entry.size;
    while (remaining > 0) {
        if (cancelled()) return false;
        const Step piece = reader.TakePiece();
        Crc32Update(piece.data, crc, piece.length);
        if (!m_dryRun) m_output->Write(piece.data, piece.length);
        reader.Release();
        remaining -= piece.length;

        written = m_dryRun ? written + piece.length : m_output->Position();
        const auto progress = static_cast<uint32_t>(kProgressLaidOut + (written * kProgressWritingSpan) / m_totalBytes);
        if (cancelled()) return false;
        m_context.ReportProgress(progress);
    }
    // The file's own CRC-32 extends the image's: no second pass over its bytes.
    m_imageCrc = Crc32Combine(m_imageCrc, crc, entry.size);
    m_imageCrcEnd += entry.size;
    if (crc != entry.crc) {
        m_verifyFailed = true;
        m_context.FileMismatch(index, entry.crc, crc);
        if (entry.mode == static_cast<uint32_t>(EntryMode::Stored) && index != 0)
            throw CPathException(kMsgPackageDataDamaged);
    }
    return true;
}

}  // namespace

JobResult ImageBuildJob::Run(BuildContext& context) {
    Job job(context);
    return job.Run();
}

uint32_t BuildThreadProc(BuildContext* context) {
    JobResult result = JobResult::Ok;
    int messageId = 0;
    std::string failure;
    try {
        result = ImageBuildJob::Run(*context);
    } catch (const CPathException& e) {
        result = JobResult::PathError;
        messageId = e.m_nMessageId;
        failure = e.what();  // the system's reason, where there is one
    } catch (const CFileException& e) {
        result = JobResult::FileError;
        failure = e.what();
    } catch (const CException& e) {
        result = JobResult::OtherError;
        failure = e.what();
    } catch (const std::exception& e) {
        // Out of memory and the like: the framework's other exceptions.
        result = JobResult::OtherError;
        failure = e.what();
    }
    std::atomic<bool>& cancel = context->CancelFlag();
    if (cancel.load()) {
        cancel.store(false);
        return static_cast<uint32_t>(JobResult::Cancelled);
    }
    if (!failure.empty()) context->FailureText(failure.c_str());
    context->BuildComplete(result, messageId);
    return static_cast<uint32_t>(result);
}

}  // namespace tessaly
