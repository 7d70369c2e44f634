# kiv_library(<name> [SOURCES <files>...] [DEPS <targets>...] [EXCLUDE <files>...])
# A static library of the SOURCES files, or without them of every .cpp in the
# calling folder but the EXCLUDE files (names relative to the folder). Headers
# are included from the project root: #include "platform/PathMap.h".
function(kiv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;EXCLUDE" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# kiv_test_suite(<name> [FILES <globs>...] [EXCLUDE <globs>...] [DEPS <targets>...])
# One test program of every .cpp in the calling folder (or of the FILES globs, but
# the EXCLUDE ones); each test case runs as its own CTest test so that `ctest -j`
# spreads them over the cores, labelled with the program's name (`ctest -L test_platform`).
function(kiv_test_suite name)
  cmake_parse_arguments(ARG "" "" "FILES;EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_FILES)
    set(ARG_FILES *.cpp)
  endif()
  list(TRANSFORM ARG_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_FILES})
  foreach(excluded ${ARG_EXCLUDE})
    file(GLOB excluded_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    if(excluded_sources)
      list(REMOVE_ITEM sources ${excluded_sources})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KIV_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM kiv_test_pch)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kiv_test_support GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A sanitizer build runs several times slower: its tests get more time.
  set(timeout 300)
  if(KIV_SANITIZE)
    set(timeout 900)
  endif()
  if(KIV_TEST_ENVIRONMENT)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${timeout} LABELS ${name}
                         ENVIRONMENT "${KIV_TEST_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${timeout} LABELS ${name})
  endif()
endfunction()

# kiv_idl(<target> <idl>... )
# Compiles each IDL source of the calling folder with omniidl (C++, type codes and
# anys: -bcxx -Wba) into the build folder, under the folder's own path, so
# "MsgCom/equipmentinterface/equ_sps_skel.h" names the header of
# MsgCom/equipmentinterface/equ_sps_skel.idl; <target> is an object library of
# the generated code, linked to omniORB. Nothing generated lands in the sources.
function(kiv_idl target)
  if(NOT TARGET PkgConfig::KIV_OMNIORB)
    pkg_check_modules(KIV_OMNIORB REQUIRED IMPORTED_TARGET GLOBAL omniDynamic4 omniORB4)
  endif()
  find_program(KIV_OMNIIDL omniidl REQUIRED)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${CMAKE_BINARY_DIR}/idl/${relative})
  set(idls "")
  foreach(idl ${ARGN})
    list(APPEND idls ${CMAKE_CURRENT_SOURCE_DIR}/${idl})
  endforeach()
  set(generated "")
  foreach(idl ${idls})
    get_filename_component(stem ${idl} NAME_WE)
    set(files ${out}/${stem}.h ${out}/${stem}.cpp ${out}/${stem}_dyn.cpp)
    add_custom_command(OUTPUT ${files}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${KIV_OMNIIDL} -bcxx -Wba -Wbh=.h -Wbs=.cpp -Wbd=_dyn.cpp -C${out} -I${CMAKE_CURRENT_SOURCE_DIR} ${idl}
      DEPENDS ${idls}
      COMMENT "omniidl ${relative}/${stem}.idl"
      VERBATIM)
    list(APPEND generated ${files})
  endforeach()
  add_library(${target} OBJECT ${generated})
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)  # the generated files share internal names
  target_include_directories(${target} SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/idl ${out})
  target_compile_options(${target} PRIVATE -w)  # generated code
  if(KIV_SANITIZE MATCHES "undefined")
    # The undefined-behaviour checks make g++ 12 see the virtual bases of the servant skeletons'
    # constructors outside the object (-Warray-bounds) in every servant built on them.
    target_compile_options(${target} INTERFACE -Wno-array-bounds)
  endif()
  target_link_libraries(${target} PUBLIC PkgConfig::KIV_OMNIORB)
endfunction()
