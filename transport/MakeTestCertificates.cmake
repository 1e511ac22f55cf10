# Generates the TLS material of the transport tests into OUT_DIR with the native openssl command:
# a test CA, a server certificate for the name "localhost" and one for the address 127.0.0.1,
# both signed by the CA, and one for both that expired the day before it was made, with their
# keys.
# Run as: cmake -DOUT_DIR=<dir> -P MakeTestCertificates.cmake
find_program(OPENSSL openssl REQUIRED)
file(MAKE_DIRECTORY ${OUT_DIR})
set(days 3650)
set(ec -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${OUT_DIR}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${err}")
  endif()
endfunction()

run(req -x509 ${ec} -keyout ca-key.pem -out ca.pem -days ${days} -subj /CN=qvx-test-ca
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign)
foreach(leaf IN ITEMS dns ip expired)
  set(valid ${days})
  if(leaf STREQUAL dns)
    set(san "DNS:localhost")
    set(serial 2)
  elseif(leaf STREQUAL ip)
    set(san "IP:127.0.0.1")
    set(serial 3)
  else()
    # -days -1: valid until yesterday.
    set(san "DNS:localhost,IP:127.0.0.1")
    set(serial 4)
    set(valid -1)
  endif()
  file(WRITE ${OUT_DIR}/${leaf}.ext
       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
       "extendedKeyUsage=serverAuth\nsubjectAltName=${san}\n")
  run(req ${ec} -keyout ${leaf}-key.pem -out ${leaf}.csr -subj /CN=qvx-test-${leaf})
  run(x509 -req -in ${leaf}.csr -CA ca.pem -CAkey ca-key.pem -set_serial ${serial} -days ${valid}
      -out ${leaf}.pem -extfile ${leaf}.ext)
endforeach()
