# The one place where warnings and their strictness are set. Every project target links
# qvx_warnings; third-party code never does.
add_library(qvx_warnings INTERFACE)
target_compile_options(qvx_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough -Werror)
