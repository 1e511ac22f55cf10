#pragma once
// The product's local settings: a parameter list whose values are loaded from and saved to a
// settings table of a qvDatabase under a settings name, secrets kept as the encrypted setting
// blob, the "%OEM...%" placeholders of the display texts, and the version texts. Lists that keep
// their settings in the registry (the installation defaults) derive from it too.
#include <cstdint>
#include <memory>
#include <vector>

#include "database/qvDBTable.h"
#include "parambase/qvBaseParamList.h"

namespace qvx {

class qvBaseSettings : public qvBaseParamList {
public:
    // The settings table: one row per settings name and key.
    static constexpr char16_t kTableName[] = u"qv_settings";

    // Holds a reference on `database` (may be null for a list kept only in the registry). With
    // `productKeys` the product keys are defined and set to their defaults.
    explicit qvBaseSettings(qvDatabase* database, bool productKeys = true);
    ~qvBaseSettings() override;

    // Defines a further text key (or redefines one) and sets it to its default.
    void AddKey(qvStringView name, qvStringView defaultValue, bool secret = false);
    // Every key back to its default; error := 0.
    virtual void SetDefaults();

    // The value of a key, its name matched without regard to ASCII case (empty for an unknown key).
    qvString GetSetting(qvStringView key);
    // Sets a known key (name matched without regard to case); an unknown key is error 1000.
    std::uint32_t SetSetting(qvStringView key, qvStringView value);

    // Loads the keys stored under `name`; keys that are not stored keep their values, stored
    // keys that are not defined are ignored. On failure logs
    // "qvBaseSettings::BASE_LoadSettings(%s) failed, error: %s".
    std::uint32_t BASE_LoadSettings(qvStringView name);
    // Stores every key under `name`, secrets sealed. On failure logs
    // "qvBaseSettings::BASE_SaveSettings(%s) failed, error: %s".
    std::uint32_t BASE_SaveSettings(qvStringView name);

    // `text` with each "%OEM...%" placeholder replaced by its display text, in one pass (a
    // replacement is not searched again).
    qvString SubstituteOEM(qvStringView text);

    // "%u.%02.2d" and "%u.%02.2d.%u".
    static qvString FormatVersion(std::uint32_t major, std::int32_t minor);
    static qvString FormatVersion(std::uint32_t major, std::int32_t minor, std::uint32_t build);

private:
    // The stored spelling of a key, matched without regard to case; empty when unknown.
    qvString KeyName(qvStringView key);
    bool IsSecret(qvStringView name) const;
    std::unique_ptr<qvDBTable> MakeTable();
    std::uint32_t Load(qvStringView name);
    std::uint32_t Save(qvStringView name);
    std::uint32_t WriteRows(qvDBTable& table, qvStringView name,
                            const std::vector<std::pair<qvString, qvString>>& stored);

    qvDatabase* m_pDatabase;
    std::vector<qvString> m_secretKeys;
};

}  // namespace qvx
