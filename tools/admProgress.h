#pragma once
// A one-line progress bar on a terminal: "[#######.............]  35%  350/1000 create user x".
// Off (writing nothing) when the stream is not a terminal.
#include <cstddef>
#include <ostream>
#include <string>

namespace qvx::adm {

class admProgress {
public:
    // `columns` is the terminal's width (0: 80).
    admProgress(std::ostream& out, bool enabled, std::size_t total, int columns);
    ~admProgress();
    admProgress(const admProgress&) = delete;
    admProgress& operator=(const admProgress&) = delete;

    // Step `done` of the total has finished; `label` says what runs next.
    void Update(std::size_t done, const std::string& label);
    // Ends the bar's line (once; the destructor calls it too).
    void Finish();

private:
    std::ostream& m_out;
    bool m_enabled;
    std::size_t m_total;
    std::size_t m_columns;
    int m_lastPercent = -1;
    bool m_finished = false;
};

// The bar's line for `done` of `total` within `columns` characters (no carriage return).
std::string ProgressLine(std::size_t done, std::size_t total, const std::string& label, std::size_t columns);

}  // namespace qvx::adm
