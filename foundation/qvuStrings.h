#pragma once
// Small text helpers shared by every layer.
#include <cstdint>

#include "foundation/qvText.h"

namespace qvx {

// "<name/>" for an empty value, else "<name>" + the value-encoded value + "</name>".
qvString& MakeXMLElement(qvString& out, qvStringView name, qvStringView value);
// "<name>number</name>".
qvString& MakeXMLElementUInt(qvString& out, qvStringView name, std::uint32_t number);
// Removes leading and trailing U+0020 (tabs and line ends stay).
qvString& Trim(qvString& text);
// Removes every occurrence of c.
qvString& RemoveChar(qvString& text, char16_t c);

}  // namespace qvx
