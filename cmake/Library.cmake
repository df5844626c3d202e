# The shared library, which gathers one object library per top folder.

set(exports_map ${PROJECT_SOURCE_DIR}/cmake/exports.map)

add_library(talvo SHARED)
add_library(Talvo::talvo ALIAS talvo)
set_target_properties(talvo PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${exports_map})
target_include_directories(talvo INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# nodelete: a detached upload thread may outlive the host's dlclose, and needs its code to stay.
target_link_options(talvo PRIVATE
  LINKER:--no-undefined LINKER:--version-script=${exports_map} LINKER:-z,nodelete)

# The same objects as an archive, for the tests and benchmarks of what the library hides.
add_library(talvo_internals STATIC EXCLUDE_FROM_ALL)

# talvo_add_component(<name> SOURCES <file>... [USES <target>...])
function(talvo_add_component name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  add_library(${name} OBJECT ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${arg_USES})
  target_link_libraries(talvo PRIVATE $<BUILD_INTERFACE:${name}>)
  target_link_libraries(talvo_internals PUBLIC ${name})
endfunction()
