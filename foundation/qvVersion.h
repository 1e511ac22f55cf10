#pragma once
// The version strings of a module: the language and code page of its version resource and the
// eleven strings read with them.
#include <array>
#include <cstddef>

#include "foundation/qvErrorHandler.h"

namespace qvx {

class qvVersion : public qvErrorHandler {
public:
    // The strings, in the order they are read.
    enum Field : std::size_t {
        Comments,
        CompanyName,
        FileDescription,
        FileVersion,
        InternalName,
        LegalCopyright,
        LegalTrademarks,
        OriginalFilename,
        PrivateBld,
        ProductName,
        ProductVersion,
        kFieldCount
    };

    // `moduleFile`: the module to read; empty: the component's own file.
    explicit qvVersion(qvStringView moduleFile = {});

    // Reads the version resource: the language and code page from "\VarFileInfo\Translation"
    // ("%04.4x%04.4x"), then "\StringFileInfo\<that>\<name>" for each field. A string the
    // resource lacks stays empty. False (error 65535 with the Windows error as sub-code) when the
    // module has no readable version resource.
    bool ReadVersionInfo();

    const qvString& GetModuleName() const { return m_strModule; }
    // The language and code page as read, for example "040904b0".
    const qvString& GetTranslation() const { return m_strTranslation; }
    const qvString& Get(Field field) const { return m_strings[field]; }
    static qvStringView FieldName(Field field);

    const qvString& GetFileVersion() const { return Get(FileVersion); }
    const qvString& GetProductVersion() const { return Get(ProductVersion); }
    const qvString& GetProductName() const { return Get(ProductName); }
    const qvString& GetCompanyName() const { return Get(CompanyName); }

protected:
    qvString m_strModule;
    qvString m_strTranslation;
    std::array<qvString, kFieldCount> m_strings;
};

}  // namespace qvx
