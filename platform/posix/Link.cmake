# System libraries of the POSIX implementation.
find_package(Threads REQUIRED)
target_link_libraries(qvx_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
target_link_libraries(qvx_platform PUBLIC odbc odbcinst)  # unixODBC: driver manager and installer
