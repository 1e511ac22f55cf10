#pragma once
// The version resource of one of our modules. Windows: GetFileVersionInfoW and VerQueryValueW.
// Elsewhere a table built in from the project's version and product strings answers for our own
// modules ("qvxCom" and "qvResDll", with any folder, "lib" prefix or suffix, and the module that
// holds this code).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::platform {

class VersionResource {
public:
    // Reads the version resource of the module file `path`. Returns 0, or a Windows error number
    // (2 for a missing file, 1813 for a file without a version resource).
    std::uint32_t Load(std::u16string_view path);

    // The first language and code page of "\VarFileInfo\Translation".
    bool Translation(std::uint16_t& language, std::uint16_t& codePage) const;
    // The string at `subBlock`, for example "\StringFileInfo\040904b0\ProductName".
    bool QueryString(std::u16string_view subBlock, std::u16string& value) const;

private:
    std::vector<unsigned char> m_block;  // Windows: the whole version block
    std::u16string m_module;             // elsewhere: the module name the table answers for
};

}  // namespace qvx::platform
