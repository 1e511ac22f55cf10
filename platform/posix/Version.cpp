// Version strings of our own modules from a table built in at compile time.
#include "platform/Version.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/Module.h"
#include "platform/Utf8.h"

namespace qvx::platform {
namespace {

// A row of the built-in table gives a module, a version string name and its value. kVersionRows
// and the language and code page constants come from VersionTable.inc.
struct VersionRow {
    const char16_t* module;
    const char16_t* name;
    const char16_t* value;
};

#include "VersionTable.inc"

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

// "dir/libqvxCom.so" -> "libqvxCom".
std::u16string_view BaseName(std::u16string_view path) {
    const auto slash = path.find_last_of(u"/\\");
    if (slash != std::u16string_view::npos) path.remove_prefix(slash + 1);
    const auto dot = path.find_last_of(u'.');
    // Only the last extension is stripped, and a leading dot is kept, so ".so" stays whole and
    // "libqvxCom.so.1" gives "libqvxCom.so".
    if (dot != std::u16string_view::npos && dot > 0) path = path.substr(0, dot);
    return path;
}

// The module of the table that `path` names, or empty.
std::u16string ModuleOf(std::u16string_view path) {
    std::u16string_view base = BaseName(path);
    for (int pass = 0; pass < 2; ++pass) {
        for (const VersionRow& row : kVersionRows)
            if (SameNoCase(base, row.module)) return row.module;
        // The second pass retries without a leading "lib" when more follows it, so "libqvxCom" can
        // match a row named "qvxCom"; the returned name is the row's own spelling.
        if (base.size() > 3 && SameNoCase(base.substr(0, 3), u"lib")) base.remove_prefix(3);
    }
    // The module that holds this code is the component itself.
    const std::u16string own = OwnModulePath();
    // This fallback compares the full path exactly, case included.
    if (!own.empty() && path == own) return u"qvxCom";
    return {};
}

}  // namespace

std::uint32_t VersionResource::Load(std::u16string_view path) {
    m_module = ModuleOf(path);
    // A table module needs no file. Otherwise m_module stays empty, so later queries fail, and the
    // nonzero result differs by whether the path exists.
    if (!m_module.empty()) return 0;
    struct stat st {};
    const std::string file = Utf16ToUtf8(path);
    return ::stat(file.c_str(), &st) == 0 ? 1813u : 2u;
}

bool VersionResource::Translation(std::uint16_t& language, std::uint16_t& codePage) const {
    if (m_module.empty()) return false;
    language = kVersionLanguage;
    codePage = kVersionCodePage;
    return true;
}

bool VersionResource::QueryString(std::u16string_view subBlock, std::u16string& value) const {
    if (m_module.empty()) return false;
    // "\StringFileInfo\<language and code page>\<name>", the block compared without case.
    constexpr std::u16string_view kPrefix = u"\\StringFileInfo\\";
    if (subBlock.size() <= kPrefix.size() ||
        !SameNoCase(subBlock.substr(0, kPrefix.size()), kPrefix))
        return false;
    subBlock.remove_prefix(kPrefix.size());
    const auto slash = subBlock.find(u'\\');
    if (slash == std::u16string_view::npos) return false;
    const std::u16string_view block = subBlock.substr(0, slash), name = subBlock.substr(slash + 1);
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string expected;
    // The block must be four hex digits of the language, then four of the code page; language
    // 0x1234 and code page 0x00AB give "123400ab", compared without case.
    for (unsigned v : {unsigned{kVersionLanguage}, unsigned{kVersionCodePage}})
        for (int shift = 12; shift >= 0; shift -= 4) expected.push_back(kHex[(v >> shift) & 0xF]);
    if (!SameNoCase(block, expected)) return false;
    // Modules compare exactly and names without case, and the first matching row wins.
    for (const VersionRow& row : kVersionRows) {
        if (m_module == row.module && SameNoCase(name, row.name)) {
            value = row.value;
            return true;
        }
    }
    return false;
}

}  // namespace qvx::platform
