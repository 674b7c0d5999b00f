# Builds of the program that tests run, each with its own build-time constants.
# zorvel_variant(NAME <zorvel_constants arguments>) makes the executable NAME.
function(zorvel_variant name)
  zorvel_constants(${name}_constants ${ARGN})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${name} PRIVATE lib ${name}_constants)
  set_property(GLOBAL APPEND PROPERTY ZORVEL_TEST_PROGRAMS ${name})
endfunction()

# Window tests serve the chat page from this loopback port (window tests run one at a time). Each
# build folder gets its own port by default, so two builds on one machine can run their window tests
# side by side.
string(MD5 build_dir_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${build_dir_hash}" 0 4 build_dir_hash)
math(EXPR default_page_port "38000 + 0x${build_dir_hash} % 1000")
set(ZORVEL_TEST_PAGE_PORT ${default_page_port} CACHE STRING "Loopback port of the window tests' page server")
set(test_origin "http://127.0.0.1:${ZORVEL_TEST_PAGE_PORT}")

zorvel_variant(zorvel_test_window
  SERVICE_DOMAIN "zorvel.test" CHAT_ORIGIN "${test_origin}" SHAREPOINT_DOMAIN "sharepoint.test"
  UPDATER_PUBKEY "${ZORVEL_UPDATER_PUBKEY}" NAVIGATION_GUARD "")
zorvel_variant(zorvel_test_guard
  SERVICE_DOMAIN "zorvel.test" CHAT_ORIGIN "${test_origin}" SHAREPOINT_DOMAIN "sharepoint.test"
  UPDATER_PUBKEY "${ZORVEL_UPDATER_PUBKEY}"
  NAVIGATION_GUARD [=[{"guardedDomain": "zorvel.test", "allow": ["chat.zorvel.test", "*.docs.zorvel.test"]}]=])
zorvel_variant(zorvel_test_bad_guard
  SERVICE_DOMAIN "zorvel.test" CHAT_ORIGIN "${test_origin}" SHAREPOINT_DOMAIN "sharepoint.test"
  UPDATER_PUBKEY "${ZORVEL_UPDATER_PUBKEY}" NAVIGATION_GUARD [=[{"guardedDomain": 7, "allow": []}]=])
zorvel_variant(zorvel_test_bad_context
  SERVICE_DOMAIN "zorvel.test" CHAT_ORIGIN "https://exa mple.test" SHAREPOINT_DOMAIN "sharepoint.test"
  UPDATER_PUBKEY "${ZORVEL_UPDATER_PUBKEY}" NAVIGATION_GUARD "")

# The update test's release key is a fixture; CMake has no base64, so it is stored encoded.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/update-key/pubkey.b64 zorvel_test_update_pubkey)
string(STRIP "${zorvel_test_update_pubkey}" zorvel_test_update_pubkey)
zorvel_variant(zorvel_test_update
  SERVICE_DOMAIN "zorvel.test" CHAT_ORIGIN "${test_origin}" SHAREPOINT_DOMAIN "sharepoint.test"
  UPDATER_PUBKEY "${zorvel_test_update_pubkey}" NAVIGATION_GUARD "" UPDATE_START_DELAY 1)

add_compile_definitions(ZORVEL_TEST_PAGE_PORT=${ZORVEL_TEST_PAGE_PORT})
