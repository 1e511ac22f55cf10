#include "platform/ComApartment.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#ifdef _WIN32
#include <objbase.h>
#endif

namespace qvx::platform {
namespace {

TEST(ComApartment, EntersTheMultithreadedApartmentOnWindowsOnly) {
    std::thread([] {
        ComApartment outer;
#ifdef _WIN32
        EXPECT_TRUE(outer.Entered());
        ComApartment nested;  // S_FALSE: counted too, and given back
        EXPECT_TRUE(nested.Entered());
#else
        EXPECT_FALSE(outer.Entered());
#endif
    }).join();
}

TEST(ComApartment, AnObjectDestroyedOnAnotherThreadLeavesNothing) {
    std::unique_ptr<ComApartment> made;
    std::thread([&] { made = std::make_unique<ComApartment>(); }).join();
    made.reset();  // not the thread that entered: no CoUninitialize here
#ifdef _WIN32
    // This thread was never in COM and still is not.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
#endif
}

#ifdef _WIN32
TEST(ComApartment, ASingleThreadedCallerKeepsItsApartment) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            ComApartment apartment;
            EXPECT_FALSE(apartment.Entered());
        }
        // Still single-threaded, with its one reference.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}
#endif

}  // namespace
}  // namespace qvx::platform
