# System libraries of the Win32 implementation.
target_link_libraries(qvx_platform PUBLIC advapi32 version)
