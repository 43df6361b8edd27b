# The program's fixed values (caption, window size, rate, block size, master volume) are
# written once, in src/app/constants.h. The C++ tests and benchmarks include that header;
# this reads it for the Python tests and writes them to generated/constants.json, whose
# path reaches the end-to-end tests as FOLDTONE_CONSTANTS.
set(constants_header ${CMAKE_SOURCE_DIR}/src/app/constants.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${constants_header})
file(STRINGS ${constants_header} constant_lines REGEX "^inline constexpr ")
set(constants_json "")
foreach(line IN LISTS constant_lines)
  if(line MATCHES "^inline constexpr [^=]*[ *]([A-Za-z]+) = \"([^\"]*)\";")
    set(value "\"${CMAKE_MATCH_2}\"")
  elseif(line MATCHES "^inline constexpr [^=]*[ *]([A-Za-z]+) = ([0-9.]+)f?;")
    set(value "${CMAKE_MATCH_2}")
  else()
    message(FATAL_ERROR "src/app/constants.h: cannot read \"${line}\"")
  endif()
  if(constants_json)
    string(APPEND constants_json ",\n")
  endif()
  string(APPEND constants_json "  \"${CMAKE_MATCH_1}\": ${value}")
endforeach()
set(FOLDTONE_CONSTANTS_FILE ${CMAKE_BINARY_DIR}/generated/constants.json)
file(CONFIGURE OUTPUT ${FOLDTONE_CONSTANTS_FILE} CONTENT "{\n${constants_json}\n}\n" @ONLY)
