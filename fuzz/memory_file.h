#pragma once
// A stored file over a fuzz input, so the image readers run on libFuzzer's own buffer (an exact
// allocation: AddressSanitizer reports any byte read past it) with no file system in between. It
// checks how it is used: no read starts past the file's end, none follows Close, and once a
// compressed image is open (its header and index read), every block read lies wholly inside the
// file.

#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "iso/stored_file.h"

namespace tessaly::fuzz {

class MemoryFile final : public StoredFile {
public:
    // Bytes past `size`, up to `paddedTo`, read as zeros (a long image from a short input).
    MemoryFile(const uint8_t* data, size_t size, uint64_t paddedTo = 0)
        : m_data(data), m_size(size), m_length(std::max<uint64_t>(size, paddedTo)) {}

    // From now on a read must not come short: the reader's tables say where every block lies.
    void RequireWholeReads() { m_wholeReads = true; }

    uint64_t Length() const override { return m_length; }

    uint64_t ReadAt(uint64_t offset, uint8_t* out, uint64_t count) override {
        TESSALY_FUZZ_CHECK(!m_closed);
        TESSALY_FUZZ_CHECK(offset <= m_length);
        if (m_wholeReads) TESSALY_FUZZ_CHECK(count <= m_length - offset);
        const uint64_t got = std::min(count, m_length - offset);
        const uint64_t stored = offset < m_size ? std::min<uint64_t>(got, m_size - offset) : 0;
        if (stored > 0) std::memcpy(out, m_data + offset, static_cast<size_t>(stored));
        if (got > stored) std::memset(out + stored, 0, static_cast<size_t>(got - stored));
        return got;
    }

    const std::string& Name() const override { return m_name; }
    void Close() override { m_closed = true; }

private:
    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_length;
    bool m_wholeReads = false;
    bool m_closed = false;
    std::string m_name = "fuzz input";
};

}  // namespace tessaly::fuzz
