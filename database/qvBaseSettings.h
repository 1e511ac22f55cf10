#pragma once
// The product's local settings: named values with defaults, loaded from and saved to a settings
// table of a qvDatabase under a settings name, secrets kept as the encrypted setting blob, the
// "%OEM...%" placeholders of the display texts, and the version texts.
#include <cstdint>
#include <memory>
#include <vector>

#include "database/qvDBTable.h"

namespace qvx {

struct qvSettingKey {
    qvString name;
    qvString defaultValue;
    bool secret = false;  // stored only as the encrypted setting blob
};

class qvBaseSettings : public qvErrorHandler {
public:
    // The settings table: one row per settings name and key.
    static constexpr char16_t kTableName[] = u"qv_settings";

    // Holds a reference on `database`. The product keys are defined and set to their defaults.
    explicit qvBaseSettings(qvDatabase* database);
    ~qvBaseSettings() override;

    // Defines a further key (or redefines one) and sets it to its default.
    void AddKey(qvStringView name, qvStringView defaultValue, bool secret = false);
    // Every key back to its default; error := 0.
    void SetDefaults();

    // The value of a key (empty for an unknown key).
    qvString GetValue(qvStringView key);
    // Sets a known key; an unknown key is error 1000.
    std::uint32_t SetValue(qvStringView key, qvStringView value);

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
    struct Setting {
        qvSettingKey key;
        qvString value;
    };
    Setting* Find(qvStringView key);
    std::unique_ptr<qvDBTable> MakeTable();
    std::uint32_t Load(qvStringView name);
    std::uint32_t Save(qvStringView name);
    std::uint32_t WriteRows(qvDBTable& table, qvStringView name,
                            const std::vector<qvString>& stored);

    qvDatabase* m_pDatabase;
    std::vector<Setting> m_settings;
};

}  // namespace qvx
