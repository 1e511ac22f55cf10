/*
 * Carries out registration scripts on the registry. Register and Unregister parse the script, then
 * pass one of its operation lists to Apply, which runs each operation through Run in order and
 * stops at the first status other than success. Run maps a script root and path to a real root and
 * full path through RootOf and PathOf, so HKCR operations land under the configured classes root
 * and path.
 */
#include "automation/qvxRegistrar.h"

#include <cstdint>

namespace qvx {

using namespace platform;

namespace {

// Only file-not-found counts as absent; every other failure still ends the run.
bool Missing(RegStatus status) { return status == kRegFileNotFound; }

}  // namespace

// LocalMachine leaves the switch and reaches the final return, as does any value outside the
// enumeration.
RegKey qvxRegistrar::RootOf(qvxRegScriptRoot root) const {
    switch (root) {
        case qvxRegScriptRoot::ClassesRoot:
            return RegKey::Root(m_classesRoot);
        case qvxRegScriptRoot::CurrentUser:
            return RegKey::Root(RegRoot::CurrentUser);
        case qvxRegScriptRoot::LocalMachine:
            break;
    }
    return RegKey::Root(RegRoot::LocalMachine);
}

qvString qvxRegistrar::PathOf(qvxRegScriptRoot root, const qvString& path) const {
    // With the default settings, "CLSID" becomes "Software\Classes\CLSID" below LocalMachine; an
    // empty classes path leaves HKCR paths as they are.
    if (root != qvxRegScriptRoot::ClassesRoot || m_strClassesPath.empty()) return path;
    return m_strClassesPath + u"\\" + path;
}

RegStatus qvxRegistrar::Run(const qvxRegOp& op) const {
    const RegKey root = RootOf(op.root);
    const qvString path = PathOf(op.root, op.path);
    RegKey key;
    switch (op.kind) {
        case qvxRegOp::Kind::CreateKey:
            return RegistryCreate(root, path, kKeyWrite, key);
        case qvxRegOp::Kind::SetValue: {
            // The key is created (or opened) first, so a value can be written even if no creation
            // of its key came before.
            if (RegStatus s = RegistryCreate(root, path, kKeyWrite, key); s != kRegSuccess) return s;
            if (op.type == kRegDword)
                return RegistrySetValue(key, op.name, kRegDword, &op.number, sizeof op.number);
            // The size counts the terminating null: "ab" gives (2 + 1) * 2 = 6 bytes.
            return RegistrySetValue(key, op.name, kRegSz, op.text.c_str(),
                                    (op.text.size() + 1) * sizeof(char16_t));
        }
        case qvxRegOp::Kind::DeleteTree: {
            // The parent is opened and the leaf is deleted by name, so the key itself goes as well
            // as its contents: "CLSID\{x}" splits into "CLSID" and "{x}".
            const std::size_t split = path.rfind(u'\\');
            const qvString parent = split == qvString::npos ? qvString() : path.substr(0, split);
            const qvString leaf = split == qvString::npos ? path : path.substr(split + 1);
            RegStatus s = RegistryOpen(root, parent, kKeyAllAccess, key);
            if (s == kRegSuccess) s = RegistryDeleteTree(key, leaf);
            // A missing parent or leaf counts as done, so unregistering twice still succeeds.
            return Missing(s) ? kRegSuccess : s;
        }
        case qvxRegOp::Kind::DeleteValue: {
            RegStatus s = RegistryOpen(root, path, kKeySetValue, key);
            if (s == kRegSuccess) s = RegistryDeleteValue(key, op.name);
            return Missing(s) ? kRegSuccess : s;
        }
    }
    return kRegInvalidParameter;
}

// Nothing is undone on failure; operations that ran before the failing one stay in the registry.
RegStatus qvxRegistrar::Apply(const std::vector<qvxRegOp>& ops) const {
    for (const qvxRegOp& op : ops)
        if (RegStatus s = Run(op); s != kRegSuccess) return s;
    return kRegSuccess;
}

RegStatus qvxRegistrar::Register(qvStringView script,
                                 const qvxRegReplacements& replacements) const {
    qvxRegScript parsed;
    // Parsing fails before any registry call, so a bad script changes nothing.
    if (!parsed.Parse(script, replacements)) return kRegInvalidParameter;
    return Apply(parsed.RegisterOps());
}

RegStatus qvxRegistrar::Unregister(qvStringView script,
                                   const qvxRegReplacements& replacements) const {
    qvxRegScript parsed;
    if (!parsed.Parse(script, replacements)) return kRegInvalidParameter;
    return Apply(parsed.UnregisterOps());
}

}  // namespace qvx
