/*
 * Reads a module's version resource. It loads the resource, takes the first language and code page
 * as eight hex digits, then queries one StringFileInfo path per field name. Failures are recorded
 * through the error handler, and the guarded call's fallback returns false.
 */
#include "foundation/qvVersion.h"

#include "foundation/qvDebugTrace.h"
#include "platform/Module.h"
#include "platform/Version.h"

namespace qvx {
namespace {

// Entry i names field i, so this order must match the Field enum.
constexpr const char16_t* kFieldNames[qvVersion::kFieldCount] = {
    u"Comments",     u"CompanyName",    u"FileDescription", u"FileVersion",
    u"InternalName", u"LegalCopyright", u"LegalTrademarks", u"OriginalFilename",
    u"PrivateBld",   u"ProductName",    u"ProductVersion",
};

// "The specified resource type cannot be found in the image file."
constexpr std::int32_t kNoVersionResource = 1813;

}  // namespace

// An empty name means the path of the module holding this code.
qvVersion::qvVersion(qvStringView moduleFile)
    : m_strModule(moduleFile.empty() ? platform::OwnModulePath() : qvString(moduleFile)) {}

qvStringView qvVersion::FieldName(Field field) {
    // Any value from kFieldCount up gives an empty view.
    return field < kFieldCount ? qvStringView(kFieldNames[field]) : qvStringView();
}

bool qvVersion::ReadVersionInfo() {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            m_strTranslation.clear();
            // Clearing first means a failed read leaves no strings from an earlier module.
            for (auto& s : m_strings) s.clear();

            platform::VersionResource resource;
            if (const std::uint32_t status = resource.Load(m_strModule); status != 0) {
                // The load's own status becomes the sub-code.
                QVSetError(QVERR_GENERAL, static_cast<std::int32_t>(status));
                return false;
            }
            std::uint16_t language = 0, codePage = 0;
            if (!resource.Translation(language, codePage)) {
                QVSetError(QVERR_GENERAL, kNoVersionResource);
                return false;
            }
            // For example, language 0x0409 with code page 0x04b0 gives "040904b0".
            m_strTranslation = qvFormat(u"%04.4x%04.4x", language, codePage);
            for (std::size_t i = 0; i < kFieldCount; ++i) {
                const qvString block =
                    qvFormat(u"\\StringFileInfo\\%s\\%s", m_strTranslation, kFieldNames[i]);
                if (!resource.QueryString(block, m_strings[i])) m_strings[i].clear();
            }
            // Success resets the last error to 0.
            QVSetLastError(0);
            return true;
        },
        [] { return false; });
}

}  // namespace qvx
