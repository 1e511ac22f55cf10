# The Windows message library: a resource-only DLL holding the STRINGTABLE of every message text,
# with no code and no entry point. The error handler maps it with LoadLibraryExW as a data file
# and reads each text with LoadStringW.
add_library(qvResDll MODULE ${CMAKE_CURRENT_BINARY_DIR}/qvMessages.rc)
set_target_properties(qvResDll PROPERTIES PREFIX "" SUFFIX ".dll" LINKER_LANGUAGE C)
target_link_options(qvResDll PRIVATE -nostdlib -nostartfiles -Wl,--entry=0 -s)
