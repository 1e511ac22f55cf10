/*
 * Draws a progress bar as one padded line that is rewritten in place after a carriage return.
 * ProgressLine builds the text, and admProgress decides when to redraw and ends the line once,
 * from Finish or from the destructor.
 */
#include "tools/admProgress.h"

#include <algorithm>

namespace qvx::adm {

namespace {
constexpr std::size_t kBarWidth = 30;
}

std::string ProgressLine(std::size_t done, std::size_t total, const std::string& label, std::size_t columns) {
    // A done count beyond the total is clamped, so 12 of 10 shows 100% and 10/10.
    const std::size_t shown = std::min(done, total);
    // A run with a total of 0 shows as complete instead of dividing by zero.
    const std::size_t percent = total == 0 ? 100 : shown * 100 / total;
    const std::size_t filled = total == 0 ? kBarWidth : shown * kBarWidth / total;
    const std::string number = std::to_string(percent);
    std::string line;
    line.reserve(columns + 1);
    // For example, 5 of 10 fills 5*30/10 = 15 of the 30 cells.
    line.append(1, '[').append(filled, '#').append(kBarWidth - filled, '.').append("] ");
    // Right-aligns the percentage in three places: "  0", " 50", "100".
    line.append(3 - std::min<std::size_t>(3, number.size()), ' ').append(number).append("%  ");
    line.append(std::to_string(shown)).append(1, '/').append(std::to_string(total));
    if (!label.empty()) line.append(1, ' ').append(label);
    // A long label is cut off, so the line never exceeds `columns`.
    if (line.size() > columns) line.resize(columns);
    line.append(columns - line.size(), ' ');  // wipes what a longer line left behind
    return line;
}

admProgress::admProgress(std::ostream& out, bool enabled, std::size_t total, int columns)
    : m_out(out),
      m_enabled(enabled),
      m_total(total),
      m_columns(columns > 1 ? static_cast<std::size_t>(columns) - 1 : 79) {}

admProgress::~admProgress() { Finish(); }

void admProgress::Update(std::size_t done, const std::string& label) {
    if (!m_enabled || m_finished) return;
    const int percent = m_total == 0 ? 100 : static_cast<int>(std::min(done, m_total) * 100 / m_total);
    // Redraw on each step of a short run; on a long one only when the figure moves.
    if (m_total > 200 && percent == m_lastPercent && done != m_total) return;
    m_lastPercent = percent;
    m_out << '\r' << ProgressLine(done, m_total, label, m_columns) << std::flush;
}

void admProgress::Finish() {
    if (!m_enabled || m_finished) return;
    // Set before writing, so a second Finish, such as the destructor's after an explicit call,
    // writes nothing.
    m_finished = true;
    m_out << '\r' << ProgressLine(m_total, m_total, "", m_columns) << '\n' << std::flush;
}

}  // namespace qvx::adm
