# System libraries of the Win32 implementation, and the Windows API settings of its sources:
# wide (W) functions, no min/max macros, Windows 7 as the oldest system.
target_link_libraries(qvx_platform PUBLIC kernel32 user32 advapi32 version shell32 ole32 oleaut32)
target_compile_definitions(qvx_platform PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
                                                 _WIN32_WINNT=0x0601)
target_link_libraries(qvx_platform PUBLIC odbc32 odbccp32)  # ODBC driver manager and installer
target_link_libraries(qvx_platform PUBLIC bcrypt)  # the secret cipher (CNG AES-GCM)
target_link_libraries(qvx_platform PUBLIC ws2_32 secur32 crypt32)  # network stream, TLS

target_link_libraries(qvx_platform PUBLIC wldap32)  # the LDAP client
target_link_libraries(qvx_platform PUBLIC netapi32)  # the account database
