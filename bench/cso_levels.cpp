// Compresses one image as a CSO at each level (1-12, or those given) and prints the time and the
// size: the figures the default level was chosen from.
//
//     cso_levels IMAGE [LEVEL...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "iso/cso_writer.h"
#include "platform/file.h"

using namespace tessaly;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cso_levels IMAGE [LEVEL...]\n");
        return 64;
    }
    const std::filesystem::path image = argv[1];
    std::vector<int> levels;
    // Each argument is read with atoi, so "3" gives level 3; without arguments every level from
    // cso::kMinLevel to cso::kMaxLevel runs in order.
    for (int i = 2; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
    if (levels.empty())
        for (int level = cso::kMinLevel; level <= cso::kMaxLevel; ++level) levels.push_back(level);

    // One temporary output serves all levels: each round reopens it with modeCreate and rewrites
    // it, and it is removed at the end.
    const std::filesystem::path output = std::filesystem::temp_directory_path() / "cso_levels.cso";
    std::vector<uint8_t> buffer(1 << 20);
    std::printf("%s, %u compressing threads\n", image.string().c_str(), cso::DefaultCompressionThreads());
    for (int level : levels) {
        CFile in, out;
        if (!in.Open(image, CFile::modeRead) || !out.Open(output, CFile::modeCreate | CFile::modeWrite)) {
            std::fprintf(stderr, "cso_levels: cannot open the files\n");
            return 1;
        }
        const uint64_t imageBytes = in.GetLength();
        out.SetLength(cso::DataStart(imageBytes));
        // Timing starts after the files are opened and the output's length set, and ends after
        // out.Close, so the writer's construction, Finish, destruction and the close are all
        // counted.
        const auto start = std::chrono::steady_clock::now();
        uint64_t size = 0;
        {
            cso::CsoWriter writer(out, imageBytes, level, cso::DefaultCompressionThreads());
            // Reading stops at the first zero-length read, the end of the image.
            while (const uint32_t got = in.Read(buffer.data(), static_cast<uint32_t>(buffer.size())))
                writer.Write(buffer.data(), got);
            size = writer.Finish();
        }
        out.Close();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The last column is the compressed size as a share of the image: 300,000,000 bytes from a
        // 600,000,000-byte image prints 50.00 %.
        std::printf("level %2d  %8.2f s  %13llu bytes  %6.2f %%\n", level, seconds,
                    static_cast<unsigned long long>(size), 100.0 * static_cast<double>(size) / static_cast<double>(imageBytes));
        // Flushed per level so each line appears as soon as its level finishes.
        std::fflush(stdout);
    }
    std::filesystem::remove(output);
    return 0;
}
