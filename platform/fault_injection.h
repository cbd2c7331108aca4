#pragma once
// A test seam in the file layer: tests arm a failure of one kind of operation on files whose
// name contains a given text, after a given number of successful calls. Unarmed, each check is
// one relaxed atomic load.

#include <atomic>
#include <cstdint>
#include <string>

namespace tessaly {

enum class FileOperation { Open, Read, Write, Seek, Length, SetLength, Close };

class FaultInjection {
public:
    // The (skip + 1)-th matching call of operation on a matching file fails.
    static void ArmFailure(FileOperation operation, std::string fileNamePart, uint64_t skip = 0);
    // The (skip + 1)-th matching read delivers at most maxBytes (a short read, as at a cut-off end).
    static void ArmShortRead(std::string fileNamePart, uint64_t skip, uint32_t maxBytes);
    // The same for the first read from, or seek to, one file position (a part of the file, however
    // many other reads come before it). A read or seek elsewhere does not count.
    static void ArmFailureAt(FileOperation operation, std::string fileNamePart, uint64_t position);
    static void ArmShortReadAt(std::string fileNamePart, uint64_t position, uint32_t maxBytes);
    static void Disarm();

    // For a test that kills the program at a chosen moment: when the environment variable
    // TESSALY_TEST_PAUSE_AT names `point`, the process stops itself there (SIGSTOP) for the test
    // to kill or continue it. Nothing on Windows, which has no such signal.
    static void PauseAt(const char* point);

    // `position`: where a read starts or a seek goes (ignored by the other operations).
    static bool ShouldFail(FileOperation operation, const std::string& fileName, uint64_t position = 0) {
        return s_armed.load(std::memory_order_relaxed) && Check(operation, fileName, position);
    }
    static uint32_t LimitRead(const std::string& fileName, uint32_t count, uint64_t position) {
        return s_armed.load(std::memory_order_relaxed) ? Limit(fileName, count, position) : count;
    }

private:
    static bool Check(FileOperation operation, const std::string& fileName, uint64_t position);
    static uint32_t Limit(const std::string& fileName, uint32_t count, uint64_t position);
    static std::atomic<bool> s_armed;
};

}  // namespace tessaly
