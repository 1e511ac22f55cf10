/*
 * Supplies Windows-style error texts and a per-thread last-error code on POSIX. SystemErrorMessage
 * looks a number up in a fixed table of Windows error numbers, each text ending in CR LF.
 * LastError and SetLastError read and write a thread_local value, so each thread sees only the
 * codes it set itself, starting from 0. The table is not sorted; for instance, 53 comes after 2221
 * and 17 after 11001.
 */
#include "platform/SystemError.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qvx::platform {
namespace {

// The Windows error numbers that this system meets, with the texts Windows gives for them.
constexpr std::pair<std::uint32_t, const char16_t*> kMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {161, u"The specified path is invalid.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {234, u"More data is available.\r\n"},
    {259, u"No more data is available.\r\n"},
    {1332, u"No mapping between account names and security IDs was done.\r\n"},
    {2220, u"The group name could not be found.\r\n"},
    {2221, u"The user name could not be found.\r\n"},
    {53, u"The network path was not found.\r\n"},
    {10053, u"An established connection was aborted by the software in your host machine.\r\n"},
    {10054, u"An existing connection was forcibly closed by the remote host.\r\n"},
    {10060,
     u"A connection attempt failed because the connected party did not properly respond after a "
     u"period of time, or established connection failed because connected host has failed to "
     u"respond.\r\n"},
    {10061,
     u"No connection could be made because the target machine actively refused it.\r\n"},
    {11001, u"No such host is known.\r\n"},
    // Files and registry.
    {17, u"The system cannot move the file to a different disk drive.\r\n"},
    {18, u"There are no more files.\r\n"},
    {19, u"The media is write protected.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {131, u"An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {170, u"The requested resource is in use.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
    {1015, u"The registry is corrupted.\r\n"},
    {1016, u"An I/O operation initiated by the registry failed unrecoverably.\r\n"},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1117, u"The request could not be performed because of an I/O device error.\r\n"},
    {1630, u"Data of this type is not supported.\r\n"},
    {1813, u"The specified resource type cannot be found in the image file.\r\n"},
    {1921, u"The name of the file cannot be resolved by the system.\r\n"},
};

// Each thread starts at 0 and keeps its own code. A SetLastError on one thread never changes what
// LastError returns on another.
thread_local std::uint32_t t_lastError = 0;

}  // namespace

// This is a linear search in table order, because the rows are unsorted and a binary search would
// miss entries. The text of the first matching row is returned with its trailing CR LF; for
// example, 5 gives "Access is denied.\r\n". A code not in the table, such as 9999, gives an empty
// string.
std::u16string SystemErrorMessage(std::uint32_t code) {
    const auto* it = std::find_if(std::begin(kMessages), std::end(kMessages),
                                  [code](const auto& row) { return row.first == code; });
    return it == std::end(kMessages) ? std::u16string{} : std::u16string{it->second};
}

// A code stays until the same thread sets another one, since nothing here clears it after a
// successful call.
std::uint32_t LastError() { return t_lastError; }
void SetLastError(std::uint32_t code) { t_lastError = code; }

}  // namespace qvx::platform
