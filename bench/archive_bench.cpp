// Builds a synthetic nested archive of about 160 MB in a temporary file, applies 1,000 member
// replacements, streams the rebuilt archive out in 1 MiB pieces and compares that with a plain
// read()/write() copy of as many bytes. Prints times, rates and peak memory.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_node.h"
#include "archive/archive_patch.h"
#include "archive/archive_writer.h"

namespace {

using tessaly::ArchiveMember;
using tessaly::ArchiveNode;
using Clock = std::chrono::steady_clock;

// Both the streamed rebuild and the plain copy move data in pieces of this size, through the one
// buffer main allocates, so the two loops differ only in where their bytes come from.
constexpr uint32_t kChunkBytes = 1024 * 1024;
constexpr int kLevels = 5;
constexpr int kReplacements = 1000;
constexpr int kRounds = 10;

// Per level (1 = root): nested archives, leaves, and the leaves' size range.
struct LevelShape {
    int archives;
    int leaves;
    uint32_t minLeaf;
    uint32_t maxLeaf;
};
// Counts multiply down the tree: a level-4 archive holds 4 level-5 archives of 12 leaves each plus
// 8 leaves of its own, 56 leaves in all. Only the last row has no archives, which is what ends
// BuildArchive's recursion.
constexpr LevelShape kShape[kLevels] = {
    {10, 4, 1 << 20, 4 << 20},
    {3, 4, 512 << 10, 2 << 20},
    {3, 6, 64 << 10, 512 << 10},
    {4, 8, 1 << 10, 64 << 10},
    {0, 12, 1 << 10, 8 << 10},
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU time of this thread, user and system: unlike wall time it barely moves when other
// processes compete for the machine.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
    // Starting at 1e30 makes the first Keep replace both fields; the wall and CPU minima are kept
    // apart, so the two best figures may come from different rounds.
    double wall = 1e30;
    double cpu = 1e30;
    void Keep(double w, double c) {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, the unit main divides by 1024 for its report.
    return usage.ru_maxrss;
}

// Lowers the peak-RSS mark to the current RSS (Linux), so the peak counts only what follows.
bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    // False when the file cannot be opened or written, as on systems without it; main then labels
    // the peak as covering the whole run.
    return static_cast<bool>(clear);
}

std::vector<uint8_t> NoiseBytes(size_t length, std::mt19937_64& random) {
    std::vector<uint8_t> out(length);
    size_t i = 0;
    // Each 64-bit draw fills eight bytes, lowest byte first; a tail shorter than eight takes one
    // draw per byte, so a length of 10 uses three draws. The same generator state always yields
    // the same bytes, which WriteSyntheticArchive relies on.
    for (; i + 8 <= length; i += 8) {
        const uint64_t word = random();
        for (int b = 0; b < 8; ++b) out[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    for (; i < length; ++i) out[i] = static_cast<uint8_t>(random());
    return out;
}

uint32_t Between(std::mt19937_64& random, uint32_t low, uint32_t high) {
    // The span is computed in 64 bits so that low 0 with high at the 32-bit maximum gives 2^32
    // rather than wrapping to zero; both ends are included, so Between(r, 2, 4) returns 2, 3 or 4.
    return low + static_cast<uint32_t>(random() % (uint64_t{high} - low + 1));
}

// One archive at `level` (2..5), fully in memory, deterministic from `seed`.
std::vector<uint8_t> BuildArchive(int level, uint64_t seed) {
    // Nested archives take their seeds from this generator before any leaf is drawn, so the order
    // of the two loops is part of what lets a seed reproduce the same bytes. Level must be at most
    // 5: kShape has five rows.
    std::mt19937_64 random(seed);
    const LevelShape& shape = kShape[level - 1];
    std::vector<ArchiveMember> members;
    for (int i = 0; i < shape.archives; ++i)
        members.push_back({"arc" + std::to_string(i), 0, BuildArchive(level + 1, random())});
    for (int i = 0; i < shape.leaves; ++i)
        members.push_back({"leaf" + std::to_string(i), 0, NoiseBytes(Between(random, shape.minLeaf, shape.maxLeaf), random)});
    // The same options WriteSyntheticArchive passes for the root, so every level is written alike.
    return tessaly::WriteArchive(members, {0x12345678u, 16});
}

void WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        // A zero-byte write counts as a failure too, so the loop cannot spin without progress.
        if (n <= 0) throw std::runtime_error("write failed");
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// The root is written member by member, so the 160 MB never sit in memory at once: each level-2
// archive is built twice from its seed, once for its size and once for its bytes.
uint64_t WriteSyntheticArchive(const std::filesystem::path& path) {
    // A fixed seed, so every run writes the same source file. Archive seeds are drawn first, then
    // for each leaf a seed followed by its size, all from this generator.
    std::mt19937_64 random(2024);
    const LevelShape& shape = kShape[0];
    std::vector<uint64_t> seeds;
    std::vector<tessaly::ArchiveMemberRecipe> entries;
    for (int i = 0; i < shape.archives; ++i) {
        seeds.push_back(random());
        // This build serves only for its size; the bytes are dropped at once and rebuilt from the
        // same seed below, so at most one level-2 archive sits in memory.
        entries.push_back({"arc" + std::to_string(i), 0, BuildArchive(2, seeds.back()).size()});
    }
    for (int i = 0; i < shape.leaves; ++i) {
        seeds.push_back(random());
        entries.push_back({"leaf" + std::to_string(i), 0, Between(random, shape.minLeaf, shape.maxLeaf)});
    }
    // The layout comes from the sizes alone; member bytes are streamed afterwards to the offsets
    // it gives.
    const tessaly::ArchiveLayout layout = tessaly::LayOutArchive(entries, {0x12345678u, 16});

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    WriteAll(fd, layout.header.data(), layout.header.size());
    uint64_t position = layout.header.size();
    const std::vector<uint8_t> zeros(ArchiveNode::kAlignment, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Zero-fills from the end of the previous member to this member's offset; the first member
        // starts right after the header region, so its gap is empty.
        WriteAll(fd, zeros.data(), layout.memberOffsets[i] - position);
        std::mt19937_64 leafRandom(seeds[i]);
        // Indexes below shape.archives are the nested archives; the rest are leaves regenerated as
        // noise of the size recorded in the first pass.
        const auto bytes = static_cast<int>(i) < shape.archives ? BuildArchive(2, seeds[i])
                                                                 : NoiseBytes(entries[i].size, leafRandom);
        WriteAll(fd, bytes.data(), bytes.size());
        position = layout.memberOffsets[i] + bytes.size();
    }
    // Zero padding from the last member's end up to archiveSize, so the file's length equals the
    // returned size.
    WriteAll(fd, zeros.data(), layout.archiveSize - position);
    ::close(fd);
    return layout.archiveSize;
}

struct Census {
    uint64_t members = 0;
    uint32_t deepestArchive = 0;
    // Each path lists 1-based member indexes from the root down to one leaf.
    std::vector<std::vector<uint32_t>> leafPaths;
};

void Count(const ArchiveNode& node, std::vector<uint32_t>& path, uint32_t level, Census& census) {
    if (!node.IsArchive()) {
        // The root itself, whose path is empty, is never recorded as a leaf.
        if (!path.empty()) census.leafPaths.push_back(path);
        return;
    }
    census.deepestArchive = std::max(census.deepestArchive, level);
    // Members are numbered from 1, as the member table counts its entries.
    for (uint32_t k = 1; k <= node.memberCount; ++k) {
        ++census.members;
        path.push_back(k);
        Count(*node.Child(k), path, level + 1, census);
        path.pop_back();
    }
}

// Patch records for 1,000 leaves picked across the tree, contents 2 to 60 KiB like the
// package's compressed members.
std::vector<uint8_t> MakeRecords(std::vector<std::vector<uint32_t>> leafPaths, uint64_t& contentBytes) {
    std::mt19937_64 random(7);
    // Taken by value, so the shuffle leaves the caller's list alone; seed 7 makes the chosen
    // leaves and their contents the same on every run.
    std::shuffle(leafPaths.begin(), leafPaths.end(), random);
    leafPaths.resize(std::min<size_t>(leafPaths.size(), kReplacements));
    // Sorting puts the first 1,000 shuffled paths back into lexicographic, that is tree, order
    // before the records are encoded.
    std::sort(leafPaths.begin(), leafPaths.end());
    std::vector<tessaly::ArchivePatchInput> inputs;
    contentBytes = 0;
    for (auto& path : leafPaths) {
        // Each content size is drawn inclusively from 2 KiB to 60 KiB; contentBytes sums them for
        // the report.
        inputs.push_back({path, NoiseBytes(Between(random, 2 << 10, 60 << 10), random)});
        contentBytes += inputs.back().content.size();
    }
    return tessaly::EncodeArchivePatchRecords(inputs);
}

void StreamArchive(ArchiveNode& root, const std::filesystem::path& out, std::vector<uint8_t>& buffer, Timing& timing) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + out.string());
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    uint64_t left = root.size;
    while (left > 0) {
        // Never more than 1 MiB, so the cast to 32 bits loses nothing.
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(left, kChunkBytes));
        const uint32_t got = root.Read(buffer.data(), want);
        // The tree's size was fixed by its relayout, so a shortfall before left reaches zero means
        // the tree and that size disagree.
        if (got != want) throw std::runtime_error("short read from the archive tree");
        WriteAll(fd, buffer.data(), got);
        left -= got;
    }
    // Timing stops before fsync and close, here and in PlainCopy, so writeback to disk stays out
    // of both measured figures.
    timing.Keep(Seconds(start), ThreadCpuSeconds() - cpuStart);
    ::fsync(fd);  // no dirty pages left to slow down the next run
    ::close(fd);
}

void PlainCopy(const std::filesystem::path& in, const std::filesystem::path& out, uint64_t bytes,
               std::vector<uint8_t>& buffer, Timing& timing) {
    const int source = ::open(in.c_str(), O_RDONLY);
    const int target = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (source < 0 || target < 0) throw std::runtime_error("cannot open the copy's files");
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    // Copies exactly as many bytes as the rebuilt archive has, whatever the source's own length,
    // so both loops write the same amount.
    uint64_t left = bytes;
    while (left > 0) {
        const ssize_t n = ::read(source, buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, kChunkBytes)));
        if (n < 0) throw std::runtime_error("read failed");
        if (n == 0) {  // the rebuilt archive may be longer than the source: start over
            ::lseek(source, 0, SEEK_SET);
            continue;
        }
        WriteAll(target, buffer.data(), static_cast<size_t>(n));
        left -= static_cast<uint64_t>(n);
    }
    timing.Keep(Seconds(start), ThreadCpuSeconds() - cpuStart);
    ::fsync(target);
    ::close(source);
    ::close(target);
}

}  // namespace

int main() {
    // The process id in the name keeps runs started side by side from sharing files.
    const auto dir = std::filesystem::temp_directory_path() / ("tessaly-archive-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto source = dir / "source.dat";
    const auto output = dir / "rebuilt.dat";
    try {
        auto start = Clock::now();
        const uint64_t sourceSize = WriteSyntheticArchive(source);
        std::printf("synthetic archive      %.1f MiB written in %.2f s\n", MiB(sourceSize), Seconds(start));

        // The records stand for the patch package: built before the measured part begins.
        uint64_t contentBytes = 0;
        std::vector<uint8_t> records;
        {
            // The writer's layout keeps every position within 32 bits, so the archive's size
            // survives this cast.
            ArchiveNode census(source, 0, static_cast<uint32_t>(sourceSize));
            Census counted;
            std::vector<uint32_t> path;
            Count(census, path, 1, counted);
            std::printf("members                %llu, archives nested %u deep, %zu leaves\n",
                        static_cast<unsigned long long>(counted.members), counted.deepestArchive,
                        counted.leafPaths.size());
            // The census tree is scoped to this block: it is destroyed before the peak mark is
            // reset, while records lives on and is reported beside the peak.
            records = MakeRecords(counted.leafPaths, contentBytes);
        }
        const bool peakReset = ResetPeakRss();
        // After a successful reset this is the RSS at this point, the baseline printed at the end.
        const long baseKiB = PeakRssKiB();

        start = Clock::now();
        // A fresh tree from the file, so building, applying and relaying out are each timed on
        // their own.
        ArchiveNode root(source, 0, static_cast<uint32_t>(sourceSize));
        const double buildSeconds = Seconds(start);
        if (!root.valid) throw std::runtime_error("the synthetic archive did not open");

        start = Clock::now();
        if (!tessaly::ApplyArchivePatchRecords(root, records.data(), records.size()))
            throw std::runtime_error("a replacement was refused");
        const double applySeconds = Seconds(start);

        start = Clock::now();
        if (!root.RelayoutAndRewind()) throw std::runtime_error("relayout does not fit 32 bits");
        const double relayoutSeconds = Seconds(start);
        const uint64_t rebuiltSize = root.size;

        std::vector<uint8_t> buffer(kChunkBytes);
        Timing stream;
        Timing copy;
        for (int round = 0; round < kRounds; ++round) {
            // The previous round's stream read the tree to its end; rewinding puts it back at the
            // start. Round 0 uses the rewind done, and checked, above.
            if (round > 0) root.RelayoutAndRewind();
            StreamArchive(root, output, buffer, stream);
            // Stream and copy take turns writing the same output file, so each copy overwrites the
            // stream's result.
            PlainCopy(source, output, rebuiltSize, buffer, copy);
        }
        const long peakKiB = PeakRssKiB();

        std::printf("replacements           %d records, %.1f MiB of contents\n", kReplacements, MiB(contentBytes));
        std::printf("tree build             %.3f s\n", buildSeconds);
        std::printf("apply records          %.3f s\n", applySeconds);
        std::printf("relayout and rewind    %.3f s\n", relayoutSeconds);
        std::printf("rebuilt archive        %.1f MiB\n", MiB(rebuiltSize));
        const double mib = MiB(rebuiltSize);
        std::printf("streaming, best of %d  %.3f s wall, %.0f MiB/s; %.3f s CPU, %.0f MiB/s\n", kRounds, stream.wall,
                    mib / stream.wall, stream.cpu, mib / stream.cpu);
        std::printf("plain copy, best of %d %.3f s wall, %.0f MiB/s; %.3f s CPU, %.0f MiB/s\n", kRounds, copy.wall,
                    mib / copy.wall, copy.cpu, mib / copy.cpu);
        // Copy time over streaming time: a 1.0 s copy against a 1.25 s stream prints 80 %, the
        // lowest the target allows.
        std::printf("streaming / plain copy %.0f %% by wall time, %.0f %% by CPU time (target at least 80 %%)\n",
                    100.0 * copy.wall / stream.wall, 100.0 * copy.cpu / stream.cpu);
        std::printf("peak RSS               %.1f MiB%s; at the start of the measured part %.1f MiB\n",
                    peakKiB / 1024.0, peakReset ? " (since the records were made)" : " (whole run)", baseKiB / 1024.0);
        // Subtracts the replacement contents from the peak: a 100 MiB peak with 31 MiB of contents
        // prints 69 MiB.
        std::printf("peak beyond contents   %.1f MiB (target under 64 MiB; the record bytes %.1f MiB)\n",
                    peakKiB / 1024.0 - MiB(contentBytes), MiB(records.size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "archive_bench: %s\n", e.what());
        // The temporary directory is removed on failure as on success.
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::filesystem::remove_all(dir);
    return 0;
}
