# tamberlo-core: everything that needs no window. tamberlo-ui: the components.
set(tamberlo_warnings -Wall -Wextra -Wno-unused-parameter)

file(GLOB_RECURSE tamberlo_core_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/base/*.cpp
    ${CMAKE_SOURCE_DIR}/src/presets/*.cpp
    ${CMAKE_SOURCE_DIR}/src/engine/*.cpp
    ${CMAKE_SOURCE_DIR}/src/dsp/*.cpp
    ${CMAKE_SOURCE_DIR}/src/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/src/export/*.cpp
    ${CMAKE_SOURCE_DIR}/src/cli/*.cpp)
list(FILTER tamberlo_core_sources EXCLUDE REGEX ".*/src/cli/main\\.cpp$")
# Screens inside export/ and engine/ need a window: they go to the UI library.
set(tamberlo_ui_only_regex ".*/src/(export/SaveScene|engine/PlayerComponent|engine/AudioEngine)\\.cpp$")
set(tamberlo_ui_extra ${tamberlo_core_sources})
list(FILTER tamberlo_ui_extra INCLUDE REGEX "${tamberlo_ui_only_regex}")
list(FILTER tamberlo_core_sources EXCLUDE REGEX "${tamberlo_ui_only_regex}")

add_library(tamberlo-core STATIC ${tamberlo_core_sources})
target_include_directories(tamberlo-core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tamberlo-core PUBLIC TAMBERLO_VERSION="${PROJECT_VERSION}")
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(tamberlo-core PUBLIC juce-shared PkgConfig::FFTW)
target_compile_options(tamberlo-core PRIVATE ${tamberlo_warnings})

file(GLOB_RECURSE tamberlo_ui_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/ui/*.cpp
    ${CMAKE_SOURCE_DIR}/src/app/*.cpp)
list(FILTER tamberlo_ui_sources EXCLUDE REGEX ".*/src/app/Main\\.cpp$")
add_library(tamberlo-ui STATIC ${tamberlo_ui_sources} ${tamberlo_ui_extra})
target_link_libraries(tamberlo-ui PUBLIC tamberlo-core)
target_compile_options(tamberlo-ui PRIVATE ${tamberlo_warnings})

add_executable(tamberlo ${CMAKE_SOURCE_DIR}/src/app/Main.cpp)
target_link_libraries(tamberlo PRIVATE tamberlo-ui)
target_compile_options(tamberlo PRIVATE ${tamberlo_warnings})

if(EXISTS ${CMAKE_SOURCE_DIR}/src/cli/main.cpp)
    add_executable(tamberlo-render ${CMAKE_SOURCE_DIR}/src/cli/main.cpp)
    target_link_libraries(tamberlo-render PRIVATE tamberlo-core)
    target_compile_options(tamberlo-render PRIVATE ${tamberlo_warnings})
endif()
