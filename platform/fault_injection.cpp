/*
 * Holds at most one armed test fault, either a failure of one operation or a short read, and hands
 * it to the file layer's checks. Each Arm call replaces the plan under s_mutex and then sets
 * s_armed. The inline ShouldFail and LimitRead read s_armed before they take the lock, and Disarm
 * clears both. A matching call first uses up the plan's skip count, then the plan fires once;
 * after that it stays in place but matches nothing.
 */
#include "platform/fault_injection.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace tessaly {

namespace {
// shortRead decides which check a plan serves: Check takes only plans without it and Limit only
// plans with it, so a read, which passes through both, counts once against the armed plan.
struct Plan {
    bool shortRead = false;
    FileOperation operation = FileOperation::Read;
    std::string fileNamePart;
    uint64_t skip = 0;
    uint32_t maxBytes = 0;
    bool fired = false;
    std::optional<uint64_t> position;  // only calls at this position match
};

bool Matches(const Plan& plan, const std::string& fileName, uint64_t position) {
    return !plan.fired && fileName.find(plan.fileNamePart) != std::string::npos &&
           (!plan.position || *plan.position == position);
}
std::mutex s_mutex;
std::optional<Plan> s_plan;
}  // namespace

std::atomic<bool> FaultInjection::s_armed{false};

void FaultInjection::ArmFailure(FileOperation operation, std::string fileNamePart, uint64_t skip) {
    std::lock_guard lock(s_mutex);
    s_plan = Plan{false, operation, std::move(fileNamePart), skip, 0, false, std::nullopt};
    s_armed = true;
}

void FaultInjection::ArmShortRead(std::string fileNamePart, uint64_t skip, uint32_t maxBytes) {
    std::lock_guard lock(s_mutex);
    s_plan = Plan{true, FileOperation::Read, std::move(fileNamePart), skip, maxBytes, false, std::nullopt};
    s_armed = true;
}

void FaultInjection::ArmFailureAt(FileOperation operation, std::string fileNamePart, uint64_t position) {
    std::lock_guard lock(s_mutex);
    s_plan = Plan{false, operation, std::move(fileNamePart), 0, 0, false, position};
    s_armed = true;
}

void FaultInjection::ArmShortReadAt(std::string fileNamePart, uint64_t position, uint32_t maxBytes) {
    std::lock_guard lock(s_mutex);
    s_plan = Plan{true, FileOperation::Read, std::move(fileNamePart), 0, maxBytes, false, position};
    s_armed = true;
}

void FaultInjection::PauseAt(const char* point) {
#ifdef SIGSTOP
    // Read once, at the first call; later changes to the environment are not seen.
    static const char* const s_pauseAt = std::getenv("TESSALY_TEST_PAUSE_AT");
    static std::atomic<bool> s_paused{false};  // once: a test that continues the process wants it to go on
    if (s_pauseAt && std::strcmp(s_pauseAt, point) == 0 && !s_paused.exchange(true)) std::raise(SIGSTOP);
#else
    (void)point;
#endif
}

void FaultInjection::Disarm() {
    std::lock_guard lock(s_mutex);
    s_plan.reset();
    s_armed = false;
}

bool FaultInjection::Check(FileOperation operation, const std::string& fileName, uint64_t position) {
    std::lock_guard lock(s_mutex);
    if (!s_plan || s_plan->shortRead || s_plan->operation != operation || !Matches(*s_plan, fileName, position))
        return false;
    // Example: ArmFailure(Write, "out", 2) lets the first two matching writes through (skip 2,
    // then 1) and fails the third; the fourth passes because fired is set.
    if (s_plan->skip > 0) {
        --s_plan->skip;
        return false;
    }
    s_plan->fired = true;
    return true;
}

uint32_t FaultInjection::Limit(const std::string& fileName, uint32_t count, uint64_t position) {
    std::lock_guard lock(s_mutex);
    if (!s_plan || !s_plan->shortRead || !Matches(*s_plan, fileName, position)) return count;
    if (s_plan->skip > 0) {
        --s_plan->skip;
        return count;
    }
    s_plan->fired = true;
    // Example: with maxBytes 512, a 4096-byte read is cut to 512 and a 100-byte read is left
    // whole.
    return count < s_plan->maxBytes ? count : s_plan->maxBytes;
}

}  // namespace tessaly
