#pragma once
// The XML fragments of the GETPARAM and SETPARAM commands of servers, groups and users, and the
// reading of a GETPARAM reply into a parameter set.
#include "adminapi/qvxAdminApi.h"
#include "foundation/qvText.h"

namespace qvx {

class fxSharedParams;
class pwApi;

// A null key list, or one whose first entry is null or empty, stands for the whole set.
bool saIsWholeSet(const saChar* const* keys);

// A key that can be written as an element name: letters, digits, "_", "-", "." and ":", not
// starting with a digit, "-" or ".". Anything else could change the request's XML.
bool saIsKeyName(qvStringView key);

// "<command>" + `head` + "<tag>" + the elements + "</tag></command>". `head` is an element of
// the request's subject (empty for a server).
qvString saParamRequest(qvStringView command, qvStringView head, qvStringView tag, qvStringView elements);

// The GETPARAM elements: one empty element per key. 1000 (nothing built) for a key that is not
// an element name.
saResult saEmptyElements(const saChar* const* keys, qvString& elements);

// Reads the GETPARAM reply in field 0 of `api`'s last reply into `set`: each child of the first
// element `tag`, its text value-decoded, set by name. A reply that does not parse, or lacks the
// element or its children, leaves the set unchanged.
void saReadParamReply(pwApi& api, qvStringView tag, fxSharedParams& set);

}  // namespace qvx
