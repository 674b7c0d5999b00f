# zorvel_module(NAME DIR DEPS ...): a static library of DIR/*.cpp (header-only when there are none),
# and, when tests/<DIR without src/> holds *_test.cpp files, a test executable NAME_tests.
function(zorvel_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZORVEL_MODULES "${name}|${dir}")
endfunction()

# zorvel_constants(NAME SERVICE_DOMAIN d CHAT_ORIGIN o SHAREPOINT_DOMAIN s UPDATER_PUBKEY k NAVIGATION_GUARD g
#                  [UPDATE_START_DELAY seconds]):
# an object library that defines the build_constants of src/context/build_constants.hpp.
function(zorvel_constants name)
  cmake_parse_arguments(C "" "SERVICE_DOMAIN;CHAT_ORIGIN;SHAREPOINT_DOMAIN;UPDATER_PUBKEY;NAVIGATION_GUARD;UPDATE_START_DELAY" "" ${ARGN})
  if(NOT C_UPDATE_START_DELAY)
    set(C_UPDATE_START_DELAY 60)
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT [=[
// Generated at configure time: the build-time constants of one build.
#include "context/build_constants.hpp"
namespace build_constants {
std::string_view const service_domain = R"zv(@C_SERVICE_DOMAIN@)zv";
std::string_view const chat_origin = R"zv(@C_CHAT_ORIGIN@)zv";
std::string_view const sharepoint_domain = R"zv(@C_SHAREPOINT_DOMAIN@)zv";
std::string_view const updater_pubkey = R"zv(@C_UPDATER_PUBKEY@)zv";
std::string_view const navigation_guard = R"zv(@C_NAVIGATION_GUARD@)zv";
std::chrono::seconds const update_start_delay{@C_UPDATE_START_DELAY@};
}
]=] @ONLY)
  add_library(${name} OBJECT ${out})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# zorvel_embed_scripts(TARGET DIR NAMES...): compiles DIR/<name>.js into shell::page_scripts::<name>, with
# the bridge's limits written in where a script names ZORVEL_BRIDGE_LIMITS (see page_scripts.hpp).
function(zorvel_embed_scripts target dir)
  set(out ${CMAKE_BINARY_DIR}/generated/page_scripts.cpp)
  set(body "// Generated from ${dir}/*.js.\n#include \"shell/app/page_scripts.hpp\"\nnamespace shell::page_scripts {\n")
  foreach(name IN LISTS ARGN)
    set(js ${CMAKE_SOURCE_DIR}/${dir}/${name}.js)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${js})
    file(READ ${js} text)
    string(APPEND body "namespace {\nstd::string const ${name}_text = with_bridge_limits(R\"zorveljs(${text})zorveljs\");\n}\n")
    string(APPEND body "std::string_view const ${name} = ${name}_text;\n")
  endforeach()
  string(APPEND body "}\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${body}" @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
