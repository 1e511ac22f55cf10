#pragma once
// Carries out the operations of a registration script (qvxRegScript) on the registry.
// HKEY_CLASSES_ROOT is written where Windows keeps the machine's classes, HKEY_LOCAL_MACHINE
// "Software\Classes", unless the registrar is told another place (tests keep their classes
// below a key of their own).
#include <utility>
#include <vector>

#include "automation/qvxRegScript.h"
#include "foundation/qvText.h"
#include "platform/Registry.h"

namespace qvx {

class qvxRegistrar {
public:
    qvxRegistrar() = default;
    qvxRegistrar(platform::RegRoot classesRoot, qvString classesPath)
        : m_classesRoot(classesRoot), m_strClassesPath(std::move(classesPath)) {}

    // Runs `ops` in order and stops at the first failure, whose Windows status is returned
    // (0 = all done). Deleting what is not there is no failure.
    platform::RegStatus Apply(const std::vector<qvxRegOp>& ops) const;

    // Reads `script` with `replacements` and registers (or unregisters) it. A script that does
    // not read gives kRegInvalidParameter and touches nothing.
    platform::RegStatus Register(qvStringView script, const qvxRegReplacements& replacements) const;
    platform::RegStatus Unregister(qvStringView script,
                                   const qvxRegReplacements& replacements) const;

private:
    platform::RegStatus Run(const qvxRegOp& op) const;
    // The predefined root and the full path of `path` below a script root.
    platform::RegKey RootOf(qvxRegScriptRoot root) const;
    qvString PathOf(qvxRegScriptRoot root, const qvString& path) const;

    platform::RegRoot m_classesRoot = platform::RegRoot::LocalMachine;
    qvString m_strClassesPath = u"Software\\Classes";
};

}  // namespace qvx
