# Writes a C++ source file that holds the bytes of a file as an array:
#   cmake -DINPUT=file -DOUTPUT=out.cpp -DNAMESPACE=tune -DNAME=kBytes
#         [-DINCLUDE=header.h] [-DOPTIONAL=ON] -P embed_bytes.cmake
# NAME gets the bytes and NAME##Size their count. With OPTIONAL, a missing
# INPUT gives an empty array (size 0). The output is rewritten only when its
# contents change, so that an unchanged file compiles nothing again.
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
  file(SIZE "${INPUT}" size)
elseif(OPTIONAL)
  set(hex "")
  set(size 0)
else()
  message(FATAL_ERROR "${INPUT}: no such file")
endif()

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
if(size EQUAL 0)
  set(body "0")  # an array cannot be empty
endif()

set(text "// Generated from ${INPUT} by cmake/embed_bytes.cmake; do not edit.\n")
if(INCLUDE)
  string(APPEND text "#include \"${INCLUDE}\"\n")
endif()
string(APPEND text "#include <cstddef>\n#include <cstdint>\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND text "extern const uint8_t ${NAME}[] = {\n    ${body}};\n")
string(APPEND text "extern const size_t ${NAME}Size = ${size};\n\n}  // namespace ${NAMESPACE}\n")

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
