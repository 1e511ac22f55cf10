/*
 * Connects a server's parameter list to XML and the registry. The writers append each defined key
 * as an element. The readers look each key up under a root element, skip any nested auth, shared
 * or cluster section, and set the decoded text. The registry helpers build the per-server path,
 * open the key, and load the server keys after moving legacy values to their current names.
 */
#include "params/fxServerForms.h"

#include <vector>

#include "foundation/qvEncoder.h"
#include "foundation/qvFormat.h"
#include "params/fxServerKeys.h"
#include "params/fxServerLegacy.h"

namespace qvx {
namespace {

bool IsSection(const qvXMLElement& element) {
    const qvString& name = element.GetName();
    return EqualsNoCase(name, kAuthSectionTag) || EqualsNoCase(name, kSharedSectionTag) ||
           EqualsNoCase(name, kClusterSectionTag);
}

// Depth-first, `root` itself included, without entering (or matching) an embedded section below
// the root. An explicit stack: no recursion however deep the document.
qvXMLElement* FindOutsideSections(qvXMLElement& root, qvStringView name) {
    std::vector<qvXMLElement*> stack{&root};
    while (!stack.empty()) {
        qvXMLElement* element = stack.back();
        stack.pop_back();
        if (element != &root && IsSection(*element)) continue;
        if (EqualsNoCase(element->GetName(), name)) return element;
        // Children are pushed last to first so the first child is popped next, keeping document
        // order.
        for (std::size_t i = element->GetChildCount(); i-- > 0;) stack.push_back(element->GetChild(i));
    }
    return nullptr;
}

// FindOutsideSections through the document's name index: the first element of the name in the
// whole subtree is the answer unless it lies inside a section; only then is the subtree walked.
qvXMLElement* FindKeyOutsideSections(qvXMLElement& root, qvStringView name) {
    qvXMLElement* first = root.FindElement(name);
    // Walks from the match up to, but not including, the root; a section anywhere on the way means
    // this match lies inside one.
    for (qvXMLElement* at = first; at != nullptr && at != &root; at = at->GetParent())
        if (IsSection(*at)) return FindOutsideSections(root, name);
    return first;
}

}  // namespace

void fxAppendServerKeysXML(qvBaseParamList& list, qvString& out) {
    qvEncoder encoder;
    qvString value;
    for (const fxServerKeyDef& key : kServerKeys) {
        // Keys absent from the list are left out of the XML.
        if (!list.Lookup(key.name, &value)) continue;
        out += qvFormat(u"<%s>%s</%s>", key.name, encoder.EncodeValue(value), key.name);
    }
}

int fxReadServerKeysXML(qvBaseParamList& list, qvXMLElement& root) {
    int found = 0;
    for (const fxServerKeyDef& key : kServerKeys) {
        if (qvXMLElement* element = FindKeyOutsideSections(root, key.name)) {
            // Values are decoded before being set; a key missing from the XML leaves the list's
            // value unchanged.
            list.SetValue(key.name, qvDecodeParamText(element->GetText()));
            ++found;
        }
    }
    return found;
}

void fxAppendKeysXML(qvBaseParamList& list, std::span<const qvString> names, qvString& out) {
    qvString xml;
    for (const qvString& name : names) {
        // Keys whose XML comes back empty are skipped.
        if (list.GetParamXML(name, &xml).empty()) continue;
        out += xml;
        xml.clear();
    }
}

int fxReadKeysXML(qvBaseParamList& list, qvXMLElement& root, std::span<const qvString> names) {
    int found = 0;
    for (const qvString& name : names) {
        if (qvXMLElement* element = FindKeyOutsideSections(root, name)) {
            list.SetValue(name, qvDecodeParamText(element->GetText()));
            ++found;
        }
    }
    return found;
}

qvString fxServerRegistryPath(qvStringView registryPath, std::uint32_t serverId) {
    // For example, "Software\P" and 5 give "Software\P\Servers\5".
    return qvString(registryPath) + qvFormat(u"\\Servers\\%u", serverId);
}

std::uint32_t fxOpenSettingsKey(qvBaseParamList& list, qvRegistry& registry, qvStringView path) {
    // A failed open returns error 1100 with the registry status, and a failed create after it
    // returns 1101; success sets error 0.
    if (!registry.OpenKey(qvRegRoot::LocalMachine, path))
        return list.QVSetError(1100, static_cast<std::int32_t>(registry.GetLastStatus()));
    if (!registry.CreateKey(qvRegRoot::LocalMachine, path))
        return list.QVSetError(1101, static_cast<std::int32_t>(registry.GetLastStatus()));
    return list.QVSetError(0, 0);
}

std::uint32_t fxOpenServerKey(qvBaseParamList& list, qvRegistry& registry, qvStringView registryPath,
                              std::uint32_t serverId) {
    return fxOpenSettingsKey(list, registry, fxServerRegistryPath(registryPath, serverId));
}

std::uint32_t fxLoadServerKeys(qvBaseParamList& list, qvRegistry& registry) {
    // Legacy values are moved first so that they are loaded under their current names.
    fxMoveLegacyServerValues(registry);
    const std::vector<qvString>& names = fxServerKeyNames();
    return list.LoadFromRegistry(registry, names.data(), names.size());
}

}  // namespace qvx
