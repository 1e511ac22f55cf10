#pragma once
// The export and import commands: the document's file handling, the plan, the progress bar and
// the summary, over admTransfer.
#include <string>

#include "tools/admContext.h"
#include "tools/admObject.h"
#include "tools/admOutput.h"

namespace qvx::adm {

// Writes the server's document to `file`, or returns it for standard output when `file` is empty.
admOutput ExportServer(admObject& object, admContext& context, const std::string& server, const std::string& file);

// Applies the document in `file` ("-": standard input) to `server`. With `dryRun` the report is the
// plan and nothing is changed. The report ends with a summary; failed steps make the command fail
// (admImportFailed, which carries the report).
admOutput ImportServer(admObject& object, admContext& context, const std::string& server, const std::string& file,
                       bool dryRun);

// Some steps of an import failed: the report to print before the command fails.
struct admImportFailed {
    admOutput report;
};

}  // namespace qvx::adm
