# System libraries of the POSIX implementation.
find_package(Threads REQUIRED)
target_link_libraries(qvx_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
target_link_libraries(qvx_platform PUBLIC odbc odbcinst)  # unixODBC: driver manager and installer

# The registry stand-in keeps its keys and values in SQLite.
find_package(SQLite3 REQUIRED)
target_link_libraries(qvx_platform PRIVATE SQLite::SQLite3)

# The built-in version table that answers for our own modules.
qvx_version_table(${CMAKE_CURRENT_BINARY_DIR}/generated/VersionTable.inc)
target_include_directories(qvx_platform PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)

# OpenSSL: libcrypto for the secret cipher (AES-256-GCM), libssl for the network stream's TLS.
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
target_link_libraries(qvx_platform PUBLIC OpenSSL::SSL OpenSSL::Crypto)

# The LDAP client: OpenLDAP's libldap and liblber, Cyrus SASL for the identity bind.
target_link_libraries(qvx_platform PUBLIC ldap lber sasl2)
