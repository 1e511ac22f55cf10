/*
 * Two policy parameter lists built from static key tables. Each derived class hands its XML tag
 * and table to fxPolicyParams. fxPolicyParams works out the key names once and defines the
 * defaults at construction with server id 0. XML export and import wrap the list under the tag,
 * and registry load and save use the same name list, so all of them cover the same keys.
 */
#include "params/fxPolicyParams.h"

namespace qvx {
namespace {

using K = fxKeyKind;

// File-sending policy.
const fxKeyDef kParceloKeys[] = {
    {u"ServerId", K::ServerId},
    {u"PLPAllowUnlock", K::Number, 0, kInherit},
    {u"PLPPolicyTimestamp", K::Binary, 0, 0, u"", u"", false},
    {u"PLPPolicyInherit", K::Number, 1, kInherit},
    {u"PLPProtectEmailAttach", K::Number, 1, kInherit},
    {u"PLPMinAttachSize", K::Number, 0, kInherit},
    {u"PLPMaxAttachSize", K::Number, 0, kInherit},
    {u"PLPMinAttachSizeVal", K::Number, 0, kInherit},
    {u"PLPMaxAttachSizeVal", K::Number, 1024000000, kInherit},
    {u"PLPExpireLinks", K::Number, 0, kInherit},
    {u"PLPExpireLinksVal", K::Number, 1, 1},
    {u"PLPExpireLinksValType", K::Number, 4, 4},
    {u"PLPPushPolicy", K::Number, 1, kInherit},
    {u"PLPResetPolicy", K::Number, 1, kInherit},
    {u"PLPAttachAllowedByDefault", K::Number, 1, kInherit},
    {u"PLPAttachAllowedExceptions", K::Text},
    {u"PLPAttachLimitExtensionsEnabled", K::Number, 0, kInherit},
    {u"PLPAttachLimitExtensions", K::Text},
    {u"PLPSendEmailConfirmation", K::Number, 1, kInherit},
};

// Mail-attachment policy. The default mail text is message 4499 of the message library.
const fxKeyDef kEdoveDiroraKeys[] = {
    {u"ServerId", K::ServerId},
    {u"MAPAllowUnlock", K::Number, 0, kInherit},
    {u"MAPPolicyTimestamp", K::Binary, 0, 0, u"", u"", false},
    {u"MAPPolicyInherit", K::Number, 1, kInherit},
    {u"MAPProtectEmailOption", K::Number, 0, 0},
    {u"MAPEmailMsg", K::Message, 4499, 4499},
    {u"MAPExpireLinks", K::Number, 0, kInherit},
    {u"MAPExpireLinksVal", K::Number, 1, 1},
    {u"MAPExpireLinksValType", K::Number, 0, 0},
    {u"MAPProtBySubjectVal", K::Text, 0, 0, u"SECURE:", u"SECURE:"},
    {u"MAPPushPolicy", K::Number, 1, kInherit},
    {u"MAPResetPolicy", K::Number, 1, kInherit},
    {u"MAPSecurityPhraseEnabled", K::Number, 1, kInherit},
};

// The level passed to fxDefineKeys on every SetDefaults call; the header gives 2 as inherit.
constexpr std::int32_t kPolicyInherit = 2;

}  // namespace

// m_keys views the caller's table without copying it, so the table must outlive the object; the
// namespace-scope tables here do.
fxPolicyParams::fxPolicyParams(qvStringView tag, std::span<const fxKeyDef> keys)
    : m_strTag(tag), m_keys(keys), m_names(fxKeyNames(keys)) {}

qvString& fxPolicyParams::QVGetErrorXML(qvString& out) {
    GetXML(out, m_strTag);
    return out;
}

std::uint32_t fxPolicyParams::QVSetErrorXML(qvStringView xml) { return SetXML(xml, m_strTag); }

std::uint32_t fxPolicyParams::SetDefaults(std::uint32_t serverId) {
    QVSetLastError(0);
    return fxDefineKeys(*this, m_keys, serverId, kPolicyInherit);
}

std::uint32_t fxPolicyParams::LoadPolicy(qvRegistry& registry) {
    // The names come from the same table as the defaults, so only the policy's own keys are read
    // and written.
    return LoadFromRegistry(registry, m_names.data(), m_names.size());
}

std::uint32_t fxPolicyParams::SavePolicy(qvRegistry& registry) {
    return SaveToRegistry(registry, m_names.data(), m_names.size());
}

// The defaults are in place as soon as the object exists; they use server id 0 until a caller runs
// SetDefaults with another id.
fxParceloParams::fxParceloParams() : fxPolicyParams(u"FXPLP", kParceloKeys) { SetDefaults(0); }

fxEdoveDiroraParams::fxEdoveDiroraParams() : fxPolicyParams(u"FXMAP", kEdoveDiroraKeys) { SetDefaults(0); }

}  // namespace qvx
