cmake_minimum_required(VERSION 3.25)
# Fails unless the shared library LIBRARY exports every sa* function of the public C header and the
# four COM entry points, and nothing but the names its version script allows.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  if(name MATCHES "^(sa[A-Za-z]+|Dll[A-Za-z]+|_Z[0-9]+sa[A-Za-z]+.*)$")
    list(APPEND exported ${name})
  elseif(NOT name MATCHES "^(QVXCOM|_init|_fini)")
    message(FATAL_ERROR "unexpected export: ${name}")
  endif()
endforeach()
foreach(fn saOpenRemoteHttpSessionEx saHelpCloseHttpSession saGetLastErrorText saMalloc saFree
           saServerExists saServerCreate saServerDelete saServerStart saServerStop saServerRestart
           saServerEnumFirst saServerEnumNext saServerGetAttr saServerSetAttr saServerCreateDB
           saServerTestSQL saServerGetSessionStats saGroupCreate saGroupDelete saGroupAddUser
           saGroupEnumFirst saGroupEnumNext saGroupMembersFirst saGroupMembersNext saUserCreate
           saUserDelete saUserEnum saUserGetGroups saUserGetAttr saUserSetAttr
           DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
  if(NOT fn IN_LIST exported)
    message(FATAL_ERROR "${fn} is not exported")
  endif()
endforeach()
list(LENGTH exported count)
message(STATUS "${count} entry points exported")
