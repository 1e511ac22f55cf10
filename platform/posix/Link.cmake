# System libraries of the POSIX implementation.
find_package(Threads REQUIRED)
target_link_libraries(qvx_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
