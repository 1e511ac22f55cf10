# The one place where warnings and their strictness are set. Every project target links
# qvx_warnings; third-party code never does. Only the C and C++ compilers get them: the resource
# compiler of the Windows build (windres) takes no such flags.
set(QVX_WARNING_FLAGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough -Werror)
add_library(qvx_warnings INTERFACE)
target_compile_options(qvx_warnings INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:${QVX_WARNING_FLAGS}>")
