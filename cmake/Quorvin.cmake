include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)

set(QUORVIN_WARNINGS -Wall -Wextra -Werror)
# GCC's "may be used uninitialized" (not the definite -Wuninitialized) reports moves inside
# nlohmann::json and std::expected as uninitialized once a batch of files gives the optimizer
# more to inline; the sanitized suite and the fuzzers look for real ones.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QUORVIN_WARNINGS -Wno-maybe-uninitialized)
endif()

if(QUORVIN_SANITIZE)
  add_compile_options(-fsanitize=${QUORVIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUORVIN_SANITIZE})
endif()

# Imported targets for pkg-config modules: quorvin_pkg(<target> <module>...) -> PkgConfig::<target>
function(quorvin_pkg target)
  if(NOT TARGET PkgConfig::${target})
    pkg_check_modules(${target} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endfunction()

function(quorvin_add_subdirectories parent)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${parent}
       ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

# quorvin_add_library(<name> SOURCES ... DEPS ...) -> static library quorvin_<name>, alias quorvin::<name>.
# Headers are included as "<subsystem>/<file>.hpp" from src/.
function(quorvin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quorvin_${name} STATIC ${ARG_SOURCES})
  add_library(quorvin::${name} ALIAS quorvin_${name})
  target_include_directories(quorvin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(quorvin_${name} PRIVATE ${QUORVIN_WARNINGS})
  target_link_libraries(quorvin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# quorvin_add_test(<name> SOURCES ... DEPS ... [LABELS unit|integration|e2e] [LOCK <name>])
# Each GoogleTest case becomes its own ctest entry, discovered when ctest runs. LOCK names
# shared state that the cases must not touch while another test holding it runs.
include(GoogleTest)
function(quorvin_add_test name)
  cmake_parse_arguments(ARG "" "LABELS;LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QUORVIN_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    QUORVIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUORVIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  quorvin_discover_tests(${name} LABELS ${ARG_LABELS} LOCK "${ARG_LOCK}" TIMEOUT 300)
endfunction()

# quorvin_discover_tests(<target> LABELS <label> [LOCK <name>] TIMEOUT <s>): each GoogleTest case
# of the target becomes a ctest entry with these properties. gtest_discover_tests flattens its
# PROPERTIES into one list, so each property takes a single value: one label, one lock. The
# lock for the private session's bus and X display is "quorvin_desktop".
function(quorvin_discover_tests target)
  cmake_parse_arguments(ARG "" "LABELS;LOCK;TIMEOUT" "" ${ARGN})
  set(properties LABELS ${ARG_LABELS} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES ${properties})
endfunction()

# quorvin_add_bench(<name> SOURCES ... DEPS ...): an executable that prints "bench <name> <value> <unit>" lines.
function(quorvin_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QUORVIN_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    QUORVIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUORVIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QUORVIN_BENCHES ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench/bin)
endfunction()

# quorvin_forbid_links(<target> <library>...): the configuration fails when <target> links any
# of the libraries, directly or through another library. A library is a target or the file name
# of a library found by pkg-config (libgtk-3.so). Checked once every folder is read.
function(quorvin_forbid_links target)
  # A deferred call reads its arguments when it runs: they are written into it now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                 CALL _quorvin_check_links [[${target}]] ${ARGN})")
endfunction()

function(_quorvin_check_links target)
  set(forbidden ${ARGN})
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET ${current})
      get_filename_component(file ${current} NAME)
      if(file IN_LIST forbidden)
        message(FATAL_ERROR "${target} links ${current}, which it must not")
      endif()
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    if(current IN_LIST forbidden)
      message(FATAL_ERROR "${target} links ${current}, which it must not")
    endif()
    get_target_property(type ${current} TYPE)
    set(properties INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties LINK_LIBRARIES)
    endif()
    foreach(property IN LISTS properties)
      get_target_property(links ${current} ${property})
      if(links)
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
endfunction()

# quorvin_wayland_protocols(<target> <name>=<xml>...): client code for Wayland protocols,
# generated with wayland-scanner into the target's build folder and included as
# "<name>-client-protocol.h".
function(quorvin_wayland_protocols target)
  pkg_get_variable(scanner wayland-scanner wayland_scanner)
  set(protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  foreach(protocol IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${protocol}")
    list(GET parts 0 name)
    list(GET parts 1 xml)
    add_custom_command(
      OUTPUT ${protocol_dir}/${name}-client-protocol.h ${protocol_dir}/${name}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${protocol_dir}
      COMMAND ${scanner} client-header ${xml} ${protocol_dir}/${name}-client-protocol.h
      COMMAND ${scanner} private-code ${xml} ${protocol_dir}/${name}-protocol.c
      DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE
      ${protocol_dir}/${name}-client-protocol.h ${protocol_dir}/${name}-protocol.c)
  endforeach()
  target_include_directories(${target} PRIVATE ${protocol_dir})
endfunction()
