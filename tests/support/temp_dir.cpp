/*
 * Gives tests a temporary directory, whole-file reads and writes, and repeatable bytes. TempDir
 * makes a fresh directory under the system temporary path and removes it, with everything in it,
 * when destroyed.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace tessaly::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    // The clock stamp separates runs. The process-wide atomic counter separates directories made
    // at the same tick, including from several threads.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = std::filesystem::temp_directory_path() /
             ("tessaly-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    // Errors are swallowed so the destructor never throws, for example when a test still holds a
    // file open.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    // One block read: images here are tens of MB, and a stream iterator's byte at a time is slow
    // under the sanitizers.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // gcount checks that the read delivered the size file_size reported, so a file that shrank
    // after sizing is an error.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
        throw std::runtime_error("short read of " + path.string());
    return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const uint8_t* bytes, size_t length) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(path, bytes.data(), bytes.size());
}

std::vector<uint8_t> PatternBytes(size_t length, uint32_t seed) {
    std::vector<uint8_t> out(length);
    // The seed is scrambled into the starting state, then three shift-xor steps advance the state
    // per byte and its top byte is kept. The same length and seed always give the same bytes.
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

}  // namespace tessaly::test
