find_package(GTest REQUIRED)
include(GoogleTest)
# An independent BS.1770 meter, the reference of the loudness and true-peak tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)

file(GLOB_RECURSE tamberlo_test_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.c)
add_executable(tamberlo-tests ${tamberlo_test_sources})
target_include_directories(tamberlo-tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tamberlo-tests PRIVATE tamberlo-ui GTest::gtest X11 PkgConfig::EBUR128)
target_compile_definitions(tamberlo-tests PRIVATE
    TAMBERLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAMBERLO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
target_compile_options(tamberlo-tests PRIVATE ${tamberlo_warnings})
gtest_discover_tests(tamberlo-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The real program in a real window on a private X display, driven like a person.
add_test(NAME e2e.program COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-program.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(e2e.program PROPERTIES TIMEOUT 240)

# cmake --install into a temporary prefix: programs, desktop entry, icon and README in place.
add_test(NAME install.layout COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check-install.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install.layout PROPERTIES TIMEOUT 120)
