/*
 * Draws one self-overwriting progress line. Update throttles redraws, draw estimates bytes
 * written, speed and time left from the per-mille value, and FitProgressLine keeps the leading
 * fields that fit. m_drawn forces the first draw, restarts timing and tells Finish whether a
 * newline is owed.
 */
#include "cli/terminal_progress.h"

#include <algorithm>

#include "platform/console.h"

namespace tessaly::cli {

namespace {
// The writing phase spans per-mille 30 to 999 (the header and files, by bytes written).
constexpr uint32_t kWritingStart = 30;
// 30 + 969 = 999, so per-mille 999 maps to every byte written.
constexpr uint32_t kWritingSpan = 969;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kGap = "  ";
}  // namespace

std::string FitProgressLine(const std::string (&fields)[4], unsigned columns) {
    std::string line;
    for (const std::string& field : fields) {
        const std::string longer = line.empty() ? field : line + kGap + field;
        // The +1 keeps the last column free; the first field that overflows ends the line, even if
        // a later one would fit.
        if (columns != 0 && longer.size() + 1 > columns) break;
        line = longer;
    }
    return line;
}

void TerminalProgress::Update(uint32_t perMille) {
    const auto now = std::chrono::steady_clock::now();
    // Timing restarts at 0 and on the first update after construction or Finish.
    if (perMille == 0 || !m_drawn) m_start = now;
    if (m_drawn && perMille < 1000 && now - m_lastDraw < kRedrawInterval) return;
    draw(perMille, now);
}

void TerminalProgress::draw(uint32_t perMille, std::chrono::steady_clock::time_point now) {
    m_drawn = true;
    m_lastDraw = now;
    const uint32_t writing = perMille > kWritingStart ? perMille - kWritingStart : 0;
    // Example: per-mille 500 gives 470 of 969 spans, so 470/969 of the total; 30 or less gives 0.
    const uint64_t written = perMille >= 999 ? m_totalBytes : m_totalBytes * (writing > kWritingSpan ? kWritingSpan : writing) / kWritingSpan;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    // Under 0.05 s the rate stays 0, avoiding a huge figure from a tiny divisor.
    const double speed = seconds > 0.05 ? static_cast<double>(written) / seconds : 0.0;
    char left[32] = "--:--";
    if (speed > 0 && written < m_totalBytes) {
        const auto remaining = static_cast<unsigned>(static_cast<double>(m_totalBytes - written) / speed);
        std::snprintf(left, sizeof left, "%u:%02u", remaining / 60, remaining % 60);
    } else if (written >= m_totalBytes) {
        std::snprintf(left, sizeof left, "0:00");
    }
    char fields[4][48];
    std::snprintf(fields[0], sizeof fields[0], "%5.1f%%", perMille / 10.0);
    std::snprintf(fields[1], sizeof fields[1], "%8.1f / %.1f MiB", static_cast<double>(written) / kMiB,
                  static_cast<double>(m_totalBytes) / kMiB);
    std::snprintf(fields[2], sizeof fields[2], "%7.1f MiB/s", speed / kMiB);
    std::snprintf(fields[3], sizeof fields[3], "%s left", left);
    const unsigned columns = TerminalColumns(m_out);
    const std::string line = FitProgressLine({fields[0], fields[1], fields[2], fields[3]}, columns);
    // Padded to the longest line drawn (within the width), so a shorter one leaves nothing of the
    // last behind.
    m_width = std::max(m_width, line.size());
    // m_width remembers earlier, possibly wider lines, so it is clamped to keep the padded line
    // off the last column.
    if (columns != 0) m_width = std::min<size_t>(m_width, columns - 1);
    std::fprintf(m_out, "\r%-*s", static_cast<int>(m_width), line.c_str());
    std::fflush(m_out);
}

void TerminalProgress::Finish() {
    if (m_drawn) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
    // Cleared so a later Update draws at once with a fresh start time.
    m_drawn = false;
}

}  // namespace tessaly::cli
