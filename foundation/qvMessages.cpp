/*
 * Builds a compile-time table that maps each error code of the listed ranges to its message
 * number. It loads message texts by number from a message library whose file name can be changed
 * at run time under a mutex. The table holds one row per code plus a terminating (0, 0) row.
 */
#include "foundation/qvMessages.h"

#include <array>
#include <mutex>

#include "platform/Module.h"

namespace qvx {
namespace {

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

// The codes of the system's own families, ascending.
constexpr CodeRange kCodes[] = {
    {0, 2},       {1000, 1011}, {1100, 1106}, {1111, 1121}, {1140, 1152}, {1180, 1180},
    {1304, 1305}, {1312, 1314}, {1316, 1317}, {1399, 1399}, {1401, 1401}, {1504, 1508},
    {1599, 1599}, {1603, 1603}, {1605, 1607}, {1609, 1610}, {1701, 1703}, {1705, 1707},
    {1799, 1799}, {1801, 1814}, {1819, 1819}, {1822, 1826}, {2001, 2021}, {2101, 2103},
    {2200, 2208}, {2223, 2224}, {2250, 2252}, {4004, 4008}, {4101, 4102}, {4199, 4199},
    {4201, 4207}, {4299, 4299}, {4303, 4307}, {4399, 4400}, {4403, 4403}, {4499, 4499},
    {4501, 4516}, {4801, 4803}, {5001, 5011}, {6001, 6008}, {65535, 65535},
};

// Sums the inclusive range sizes, e.g. {1000, 1011} adds 12; the sum is the array length, so this
// runs at compile time.
constexpr std::size_t CountCodes() {
    std::size_t n = 0;
    for (auto r : kCodes) n += r.last - r.first + 1;
    return n;
}

// A code's message number is the code itself; the "no error" text has its own number.
constexpr auto BuildTable() {
    std::array<qvMessageRow, CountCodes() + 1> table{};
    std::size_t i = 0;
    for (auto r : kCodes)
        for (auto c = r.first; c <= r.last; ++c) table[i++] = {c, c == 0 ? QVMSG_NO_ERROR : c};
    table[i] = {0, 0};
    return table;
}

constexpr auto kTable = BuildTable();

std::mutex g_libraryNameLock;
qvString& LibraryName() {
    // A function-local static is constructed on first use, independent of other globals'
    // initialization order.
    static qvString name = u"qvResDll.dll";
    return name;
}

}  // namespace

std::span<const qvMessageRow> qvMessageTable() { return kTable; }

qvString qvGetMessageLibraryName() {
    std::lock_guard lock(g_libraryNameLock);
    // Returns a copy made while holding the lock, so a concurrent qvSetMessageLibraryName cannot
    // change the text mid-read.
    return LibraryName();
}

void qvSetMessageLibraryName(qvStringView name) {
    std::lock_guard lock(g_libraryNameLock);
    LibraryName() = qvString(name);
}

qvString qvLoadMessage(std::uint32_t number) {
    return platform::LoadStringResource(qvGetMessageLibraryName(), number, 10240);
}

}  // namespace qvx
