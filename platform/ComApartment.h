#pragma once
// COM for the calling thread, held for the life of an object: the multithreaded apartment is
// entered on construction and left on destruction. A thread that is already in another apartment
// (a single-threaded caller such as a script host) keeps it: nothing is left that was not entered,
// and an object destroyed on another thread than the one that made it leaves nothing either.
// Outside Windows there is no COM and the object does nothing.
#include <thread>

namespace qvx::platform {

class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // Whether this object entered COM (and so will leave it).
    bool Entered() const { return m_bEntered; }

private:
    bool m_bEntered = false;
    std::thread::id m_thread;
};

}  // namespace qvx::platform
