#pragma once
// The exit statuses of qvxadm: a small set that scripts can test, mapped from the result code of
// the automation object's method (the full code and its text go to standard error).
//
//   0  success
//   1  the operation failed (any other result code; an import with failed steps)
//   2  usage: a bad command line, option or input file
//   3  no connection: the administration service could not be reached or refused the login
//   4  not found: the named server does not exist
//   5  exists already: a server of that name exists
//   6  internal error inside the automation object
namespace qvx::adm {

enum admExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitConnection = 3,
    kExitNotFound = 4,
    kExitExists = 5,
    kExitInternal = 6,
};

admExitStatus ExitStatusForCode(long code);

}  // namespace qvx::adm
