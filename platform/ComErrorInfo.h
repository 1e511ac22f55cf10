#pragma once
// The calling thread's COM error object, which a method sets for its caller after a failure and
// the caller takes once (ISupportErrorInfo tells that an interface sets one): on Windows the
// system's IErrorInfo (SetErrorInfo / GetErrorInfo); elsewhere a per-thread record of our own with
// the same take-once behaviour.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Com.h"

namespace qvx::platform {

// Sets the thread's error object: the interface whose method failed, the source (a ProgID) and
// the description. Nothing is set when the system cannot make the object.
void SetComErrorInfo(REFIID iid, std::u16string_view source, std::u16string_view description);

// Drops the thread's error object, if any.
void ClearComErrorInfo();

// Takes the description of the thread's error object, which is gone afterwards; nothing when no
// error object is set.
std::optional<std::u16string> TakeComErrorDescription();

}  // namespace qvx::platform
