#pragma once
// The product profile: a process-wide table of strings and resource numbers chosen once at
// start-up (registry locations, display names, folder names, kernel object names, companion file
// names). Read-only after start.
#include <array>
#include <cstdint>

#include "foundation/qvText.h"

namespace qvx {

class fxAppConfig {
public:
    static constexpr std::size_t kStringCount = 41;
    static constexpr std::size_t kResourceCount = 12;

    // The process-wide profile, selected on first use (see SelectAtStartup).
    static fxAppConfig& Instance();

    // A profile with number 6 and its table, without the start-up lookups.
    fxAppConfig();

    // Stores the number; 2, 6 and 10 fill the string table and the resource numbers.
    void SelectProfile(std::uint32_t number);
    // Profile 6, then 2 when the message library's product name says "Lathmere", then the
    // number in the registry value "ProgId" under the defaults key, when there is one.
    void SelectAtStartup();

    std::uint32_t GetProfile() const { return m_dwProfile; }
    const qvString& GetString(std::size_t index) const;
    std::uint32_t GetResourceNumber(std::size_t index) const;
    bool IsProfile2() const { return m_dwProfile == 2; }
    bool IsProfile6() const { return m_dwProfile == 6; }

private:
    std::uint32_t m_dwProfile = 6;
    std::array<qvString, kStringCount> m_strings{};
    std::array<std::uint32_t, kResourceCount> m_resources{};
};

}  // namespace qvx
