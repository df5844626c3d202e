# The key that verifies endpoint tables. Sets:
#
#   TALVO_STORED_MODULUS, TALVO_STORED_EXPONENT  its numbers, as the library stores them
#   TALVO_DEVELOPMENT_PRIVATE_KEY                the path of its private half, when the build made
#                                                the pair itself; else empty

set(TALVO_DISPATCH_PUBLIC_KEY "" CACHE FILEPATH
  "PEM file of the 2048-bit RSA public key that verifies endpoint tables")

find_program(TALVO_OPENSSL_COMMAND openssl REQUIRED)

function(talvo_openssl output)
  execute_process(COMMAND ${TALVO_OPENSSL_COMMAND} ${ARGN}
    OUTPUT_VARIABLE printed ERROR_VARIABLE complaint RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " arguments)
    message(FATAL_ERROR "openssl ${arguments} failed:\n${complaint}")
  endif()
  set(${output} "${printed}" PARENT_SCOPE)
endfunction()

# From hexadecimal digits to a list of C literals. unscrambleKeyBytes undoes this.
function(talvo_scramble output digits)
  string(REGEX MATCHALL ".." bytes ${digits})
  list(REVERSE bytes)
  set(stored "")
  set(mask 0xA5)
  foreach(byte IN LISTS bytes)
    math(EXPR mask "0x${byte} ^ ${mask}")
    list(APPEND stored ${mask})
  endforeach()
  list(JOIN stored "," stored)
  set(${output} ${stored} PARENT_SCOPE)
endfunction()

block(PROPAGATE TALVO_DEVELOPMENT_PRIVATE_KEY TALVO_STORED_MODULUS TALVO_STORED_EXPONENT)
  if(TALVO_DISPATCH_PUBLIC_KEY)
    set(TALVO_DEVELOPMENT_PRIVATE_KEY "")
    set(key ${TALVO_DISPATCH_PUBLIC_KEY})
  else()
    set(TALVO_DEVELOPMENT_PRIVATE_KEY ${PROJECT_BINARY_DIR}/development-key.pem)
    set(key ${PROJECT_BINARY_DIR}/development-key.pub.pem)
    if(NOT EXISTS ${TALVO_DEVELOPMENT_PRIVATE_KEY} OR NOT EXISTS ${key})
      talvo_openssl(_ genrsa -out ${TALVO_DEVELOPMENT_PRIVATE_KEY} 2048)
      talvo_openssl(_ rsa -in ${TALVO_DEVELOPMENT_PRIVATE_KEY} -pubout -out ${key})
    endif()
    message(STATUS "TALVO_DISPATCH_PUBLIC_KEY is not set: this build trusts only endpoint tables "
      "signed with the development key ${TALVO_DEVELOPMENT_PRIVATE_KEY}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${key})

  talvo_openssl(description rsa -pubin -in ${key} -noout -text -modulus)
  if(NOT description MATCHES
      "\\(2048 bit\\).*Exponent: [0-9]+ \\(0x([0-9a-f]+)\\).*Modulus=([0-9A-F]+)")
    message(FATAL_ERROR "${key} is not a 2048-bit RSA public key")
  endif()
  set(exponent 00000${CMAKE_MATCH_1})
  set(modulus ${CMAKE_MATCH_2})
  if(NOT exponent MATCHES "^0*(......)$")
    message(FATAL_ERROR "The exponent of ${key} is longer than three bytes")
  endif()
  talvo_scramble(TALVO_STORED_EXPONENT ${CMAKE_MATCH_1})
  talvo_scramble(TALVO_STORED_MODULUS ${modulus})
endblock()
