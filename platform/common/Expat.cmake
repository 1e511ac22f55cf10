# Expat, the XML tokenizer behind platform/common/XmlTokenizer.cpp, as the target qvx_expat.
# Natively Debian's libexpat1-dev; for Windows a static cross build found with
# -Dexpat_DIR=<prefix>/lib/cmake/expat-<version>.
find_package(expat CONFIG QUIET)
add_library(qvx_expat INTERFACE)
if(TARGET expat::expat)
  target_link_libraries(qvx_expat INTERFACE expat::expat)
  get_target_property(_qvx_expat_type expat::expat TYPE)
  if(_qvx_expat_type STREQUAL "STATIC_LIBRARY")
    # A static expat exports its functions without dllimport on Windows.
    target_compile_definitions(qvx_expat INTERFACE XML_STATIC)
  endif()
else()
  find_package(EXPAT REQUIRED)
  target_link_libraries(qvx_expat INTERFACE EXPAT::EXPAT)
endif()
target_link_libraries(qvx_platform PRIVATE qvx_expat)
