#pragma once
// The message table (error code -> message number) and the message library the texts live in.
#include <cstdint>
#include <span>

#include "foundation/qvText.h"

namespace qvx {

struct qvMessageRow {
    std::uint32_t code;
    std::uint32_t message;
};

// Every row of the table, the terminating (0, 0) row last.
std::span<const qvMessageRow> qvMessageTable();

// The message number of the report text when there is no error.
inline constexpr std::uint32_t QVMSG_NO_ERROR = 20000;

// The file name of the message library ("qvResDll.dll" until the product profile names another).
qvString qvGetMessageLibraryName();
void qvSetMessageLibraryName(qvStringView name);

// Loads message `number` from the message library; a missing library or text gives "".
qvString qvLoadMessage(std::uint32_t number);

}  // namespace qvx
