/*
 * Builds and reads the XML bodies of parameter requests. Key names are checked against a plain
 * XML-name pattern and turned into empty elements, which are wrapped in the command and tag
 * elements. A reply's first field is parsed back into a settings set. A null key list, or one
 * whose first key is empty, stands for the whole set; otherwise any key that is not a plain name
 * fails the request, so no markup reaches it.
 */
#include "adminapi/saParamXml.h"

#include <map>

#include "adminapi/saSupport.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvXMLParser.h"
#include "foundation/qvuStrings.h"
#include "params/fxSharedParams.h"
#include "transport/pwApi.h"

namespace qvx {
namespace {

// Only ASCII letters, '_' and ':' may start a name; '<', '>', '/', tab and space are never allowed
// anywhere in it.
bool IsNameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':';
}
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

}  // namespace

bool saIsWholeSet(const saChar* const* keys) { return keys == nullptr || saIsEmpty(keys[0]); }

bool saIsKeyName(qvStringView key) {
    if (key.empty() || !IsNameStart(key.front())) return false;
    for (char16_t c : key)
        if (!IsNameChar(c)) return false;
    return true;
}

// For example GETPARAM, "<GroupName>Ops</GroupName>", fxGroupParams and "<HomeDir/><GroupName/>"
// yield the full GETPARAM body; the head and elements are inserted as given.
qvString saParamRequest(qvStringView command, qvStringView head, qvStringView tag, qvStringView elements) {
    qvString text = qvFormat(u"<%s>%s<%s>", command, head, tag);
    text += elements;
    text += qvFormat(u"</%s></%s>", tag, command);
    return text;
}

saResult saEmptyElements(const saChar* const* keys, qvString& elements) {
    elements.clear();
    qvString element;
    // A null list, or a null first entry, leaves the elements empty and returns SA_OK; the first
    // bad key ends the call.
    for (const saChar* const* key = keys; key != nullptr && *key != nullptr; ++key) {
        const qvStringView name(saIn(*key));
        if (!saIsKeyName(name)) return SA_E_ARGUMENT;
        elements += MakeXMLElement(element, name, u"");
    }
    return SA_OK;
}

void saReadParamReply(pwApi& api, qvStringView tag, fxSharedParams& set) {
    qvXMLParser parser;
    // If the reply fails to parse, or has no children under the tag, the set is left unchanged.
    if (parser.Parse(api.GetField(0)) != 0) return;
    qvXMLElement* root = parser.FindElement(tag);
    if (root == nullptr || root->GetChildCount() == 0) return;
    std::map<qvString, qvString> values;
    qvEncoder encoder;
    for (std::size_t i = 0; i < root->GetChildCount(); ++i) {
        const qvXMLElement* child = root->GetChild(i);
        // Values are collected in a map, so a repeated child name keeps its last value and
        // SetParam runs in name order.
        values[child->GetName()] = encoder.DecodeValue(child->GetText());
    }
    for (const auto& [name, value] : values) set.SetParam(qvStringView(name), qvStringView(value));
}

}  // namespace qvx
