# Checks the message generator: cmake -P cmake/GenerateMessages_test.cmake (a ctest test).
include(${CMAKE_CURRENT_LIST_DIR}/GenerateMessages.cmake)

set(cases
  "plain 100% ASCII @x@|plain 100% ASCII @x@"
  "Grüße|Gr\\x00fc\\x00dfe"
  "€ 5|\\x20ac 5"
  "é1|\\x00e91"
  "😀|\\xd83d\\xde00")
set(failures 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} input)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${case}" ${from} -1 want)
  qvx_rc_escape("${input}" got)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "qvx_rc_escape(${input}): got '${got}', want '${want}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# A whole file: comments and blank lines skipped, both outputs written verbatim.
set(dir ${CMAKE_CURRENT_BINARY_DIR}/GenerateMessages_test)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/in.tsv "# comment\n\n1\tFirst @one@.\n20000\tZweite Grüße.\n")
qvx_generate_messages(${dir}/in.tsv ${dir}/out.inc ${dir}/out.rc)
file(READ ${dir}/out.inc inc)
file(READ ${dir}/out.rc rc)
foreach(want IN ITEMS "{1u, u\"First @one@.\"},\n{20000u, u\"Zweite Grüße.\"},\n")
  string(FIND "${inc}" "${want}" at)
  if(at LESS 0)
    message(SEND_ERROR "out.inc lacks ${want}:\n${inc}")
  endif()
endforeach()
string(FIND "${rc}" "STRINGTABLE\nBEGIN\n  1, L\"First @one@.\"\n  20000, L\"Zweite Gr\\x00fc\\x00dfe.\"\nEND\n" at)
if(at LESS 0)
  message(SEND_ERROR "out.rc is not the expected STRINGTABLE:\n${rc}")
endif()
file(REMOVE_RECURSE ${dir})
