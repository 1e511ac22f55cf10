/*
 * Supplies the component's object map: one entry for QVXKavro, whose registry update runs resource
 * IDR_QVXKAVRO through TheModule(), with no factory cached yet.
 */
#include "automation/QVXKavro.h"
#include "automation/qvxComResource.h"
#include "automation/qvxGuids.h"
#include "automation/qvxModule.h"

namespace qvx {
namespace {

HRESULT UpdateQVXKavroRegistry(bool bRegister) {
    return TheModule().UpdateRegistryFromResource(IDR_QVXKAVRO, bRegister);
}

// The one creatable class.
qvxObjectMapEntry g_objectMap[] = {
    {&CLSID_QVXKavro, &UpdateQVXKavroRegistry, &CreateQVXKavro, nullptr},
};

}  // namespace

std::span<qvxObjectMapEntry> ComponentObjectMap() { return g_objectMap; }

}  // namespace qvx
