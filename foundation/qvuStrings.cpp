/*
 * Builds small XML elements and trims or strips characters in place; each helper returns the same
 * string it filled or changed.
 */
#include "foundation/qvuStrings.h"

#include <algorithm>

#include "foundation/qvEncoder.h"
#include "foundation/qvFormat.h"

namespace qvx {

qvString& MakeXMLElement(qvString& out, qvStringView name, qvStringView value) {
    if (value.empty()) {
        // An empty value takes the self-closing form, so no encoder is made for it.
        out = qvFormat(u"<%s/>", name);
    } else {
        qvEncoder encoder;
        out = qvFormat(u"<%s>", name) + encoder.EncodeValue(value) + qvFormat(u"</%s>", name);
    }
    return out;
}

qvString& MakeXMLElementUInt(qvString& out, qvStringView name, std::uint32_t number) {
    out = qvFormat(u"<%s>%u</%s>", name, number, name);
    return out;
}

qvString& Trim(qvString& text) {
    const auto first = text.find_first_not_of(u' ');
    if (first == qvString::npos) {
        text.clear();
    } else {
        // The tail is cut before the head so that the offset `first`, found on the untouched text,
        // still points at the right character.
        text.erase(text.find_last_not_of(u' ') + 1);
        text.erase(0, first);
    }
    return text;
}

qvString& RemoveChar(qvString& text, char16_t c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

}  // namespace qvx
