#pragma once
// The two feature policies of a shared section: the file-sending policy (fxParceloParams, XML tag
// "FXPLP") and the mail-attachment policy (fxEdoveDiroraParams, XML tag "FXMAP"). Each is a
// parameter list whose defaults depend on its level like the shared keys (2 = inherit); both are
// stored in the registry beside the shared keys.
#include <span>
#include <vector>

#include "parambase/qvBaseParamList.h"
#include "params/fxKeyTable.h"

namespace qvx {

class fxPolicyParams : public qvBaseParamList {
public:
    // Slots 6 and 7: the list under its tag.
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;

    // Defines the keys with the defaults of the list's level. Returns the list's error code.
    std::uint32_t SetDefaults(std::uint32_t serverId);

    // The policy's keys on the caller's open registry key.
    std::uint32_t LoadPolicy(qvRegistry& registry);
    std::uint32_t SavePolicy(qvRegistry& registry);

    const qvString& GetTag() const { return m_strTag; }
    const std::vector<qvString>& GetKeyNames() const { return m_names; }

protected:
    fxPolicyParams(qvStringView tag, std::span<const fxKeyDef> keys);

private:
    const qvString m_strTag;
    const std::span<const fxKeyDef> m_keys;
    const std::vector<qvString> m_names;
};

class fxParceloParams : public fxPolicyParams {
public:
    fxParceloParams();
};

class fxEdoveDiroraParams : public fxPolicyParams {
public:
    fxEdoveDiroraParams();
};

}  // namespace qvx
