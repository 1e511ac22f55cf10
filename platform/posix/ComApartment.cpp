/*
 * Records the id of the constructing thread; nothing else is set up or torn down.
 */
#include "platform/ComApartment.h"

namespace qvx::platform {

ComApartment::ComApartment() : m_thread(std::this_thread::get_id()) {}
ComApartment::~ComApartment() = default;

}  // namespace qvx::platform
