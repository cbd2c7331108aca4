/*
 * Presents a shared DiscImage as a std::istream through a stream buffer with one 4096-byte get
 * area. underflow refills the area from the current position. xsgetn first drains the area, then
 * reads the rest of a request straight into the caller's memory. A seek only sets m_next and
 * empties the area, so no image read happens until the next get. The position is always m_next
 * minus the unread bytes of the area.
 */
#include "iso/disc_image_stream.h"

#include <algorithm>
#include <limits>
#include <streambuf>
#include <vector>

namespace tessaly {

namespace {

class DiscImageBuffer final : public std::streambuf {
public:
    explicit DiscImageBuffer(std::shared_ptr<DiscImage> image) : m_image(std::move(image)), m_buffer(kBufferBytes) {}

protected:
    int_type underflow() override {
        // With the area empty, position() equals m_next. For example, after a seek to 10000 the
        // area covers 10000 to 14095 and m_next becomes 14096.
        m_next = position();
        const uint32_t got = m_image->ReadAt(m_next, m_buffer.data(), kBufferBytes);
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
        m_next += got;
        return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }

    std::streamsize xsgetn(char* out, std::streamsize count) override {
        // What the get area holds first, then straight from the image: large reads skip the copy.
        const std::streamsize buffered = std::min<std::streamsize>(count, egptr() - gptr());
        std::copy_n(gptr(), buffered, out);
        // buffered never exceeds the 4096-byte area, so it fits the int that gbump takes.
        gbump(static_cast<int>(buffered));
        std::streamsize done = buffered;
        uint64_t at = position();
        while (done < count) {
            // In 64 bits: a std::streamsize of 32 bits (WebAssembly) cannot hold the largest piece.
            const auto piece = static_cast<uint32_t>(
                std::min<uint64_t>(static_cast<uint64_t>(count - done), std::numeric_limits<uint32_t>::max()));
            const uint32_t got = m_image->ReadAt(at, out + done, piece);
            done += got;
            at += got;
            if (got < piece) break;  // the image's end
        }
        // Only when bytes came straight from the image is the area stale: it is emptied and m_next
        // moves to the new position. A request served wholly from the area leaves the area as it
        // is.
        if (done > buffered) jumpTo(at);
        return done;
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode which) override {
        // Only the input side can seek; an output-only request reports failure.
        if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
        const auto base = static_cast<off_type>(from == std::ios_base::beg   ? 0
                                                : from == std::ios_base::cur ? position()
                                                                             : m_image->Size());
        // A target before byte 0 fails. A target past the end is accepted, and reads there return
        // 0, which is end of file.
        if (offset < -base) return pos_type(off_type(-1));
        jumpTo(static_cast<uint64_t>(base + offset));
        return pos_type(base + offset);
    }

    pos_type seekpos(pos_type target, std::ios_base::openmode which) override {
        return seekoff(off_type(target), std::ios_base::beg, which);
    }

private:
    static constexpr uint32_t kBufferBytes = 4096;

    // The image position of the next byte the stream hands out.
    uint64_t position() const { return m_next - static_cast<uint64_t>(egptr() - gptr()); }

    void jumpTo(uint64_t target) {
        m_next = target;
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
    }

    std::shared_ptr<DiscImage> m_image;
    std::vector<char> m_buffer;
    uint64_t m_next = 0;  // the image position just past the get area
};

class DiscImageStream final : public std::istream {
public:
    explicit DiscImageStream(std::shared_ptr<DiscImage> image) : std::istream(nullptr), m_buffer(std::move(image)) {
        rdbuf(&m_buffer);
        // With badbit in the exception mask, an exception from the buffer leaves the istream's
        // calls as it is instead of only setting a flag.
        exceptions(std::ios_base::badbit);
    }

private:
    DiscImageBuffer m_buffer;
};

}  // namespace

std::unique_ptr<std::istream> MakeDiscImageStream(std::shared_ptr<DiscImage> image) {
    return std::make_unique<DiscImageStream>(std::move(image));
}

}  // namespace tessaly
