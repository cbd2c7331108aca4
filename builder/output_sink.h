#pragma once
// Where the job's image goes: a plain file, or a CSO compressed on the way. The job hands over
// each entry's pieces in image order; the gaps between entries are zeros.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "builder/output_format.h"

namespace tessaly {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // The next entry starts at this image offset (never before the bytes already written).
    virtual void StartEntry(uint64_t imageOffset) = 0;
    virtual void Write(const uint8_t* data, uint32_t length) = 0;
    // The image bytes written so far, gaps included.
    virtual uint64_t Position() const = 0;
    // Completes and closes the file; returns its size.
    virtual uint64_t Finish() = 0;
};

// Creates (or truncates) the output and reserves its space; throws CPathException
// (kMsgCannotCreateOutput) when it cannot, as every later failure throws CFileException.
std::unique_ptr<OutputSink> OpenOutputSink(const std::filesystem::path& path, uint64_t imageBytes,
                                           const OutputChoice& choice);

}  // namespace tessaly
