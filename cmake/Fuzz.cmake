# TAMBERLO_FUZZ=ON (with clang): libFuzzer targets over the code that reads what a user or an
# attacker hands the program. Only the JUCE modules those readers need are compiled, with
# AddressSanitizer and UndefinedBehaviorSanitizer; nothing else of the program is built.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAMBERLO_FUZZ needs clang (libFuzzer): configure with CXX=clang++")
endif()

set(tamberlo_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g)
add_compile_options(${tamberlo_fuzz_flags})
# JUCE's FLAC reader and MP3 decoder: see tests/sanitizers/ubsan.supp.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp
    PROPERTIES COMPILE_OPTIONS -fsanitize-recover=shift-base,bounds)

pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libmpg123)
find_package(Threads REQUIRED)

add_library(juce-fuzz STATIC)
set(tamberlo_fuzz_modules juce_core juce_audio_basics juce_audio_formats)
foreach(module IN LISTS tamberlo_fuzz_modules)
    target_link_libraries(juce-fuzz PRIVATE juce::${module})
    get_target_property(dirs juce::${module} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
        target_include_directories(juce-fuzz SYSTEM PUBLIC ${dirs})
    endif()
    target_compile_definitions(juce-fuzz PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(juce-fuzz PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_STANDALONE_APPLICATION=1 JUCE_USE_CURL=0
    JUCE_USE_MP3AUDIOFORMAT=1 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1 JUCE_STRICT_REFCOUNTEDPOINTER=1
    NDEBUG=1 _NDEBUG=1)
target_compile_options(juce-fuzz PRIVATE -w)
target_link_libraries(juce-fuzz PUBLIC PkgConfig::CODECS Threads::Threads ${CMAKE_DL_LIBS})

# The readers under test, as the program builds them.
set(tamberlo_fuzz_sources
    src/base/ControlTable.cpp
    src/base/Controls.cpp
    src/base/ValueFormat.cpp
    src/cli/DecodedSourceFile.cpp
    src/cli/RenderOptions.cpp
    src/engine/EncodedFileCheck.cpp
    src/engine/EncodedFileReader.cpp
    src/engine/FlacDecoder.cpp
    src/engine/Mp3Decoder.cpp
    src/engine/IProcessor.cpp
    src/engine/PcmFileDecoder.cpp
    src/base/AtomicFileWrite.cpp
    src/presets/FactoryPresets.cpp
    src/presets/PresetStore.cpp
    src/presets/PresetXml.cpp
    src/presets/XmlShapeCheck.cpp
    src/base/TemporaryFileGuard.cpp
    src/processor/LoudnessTargetSearch.cpp)
list(TRANSFORM tamberlo_fuzz_sources PREPEND ${CMAKE_SOURCE_DIR}/)
add_library(tamberlo-fuzz-core STATIC ${tamberlo_fuzz_sources})
target_include_directories(tamberlo-fuzz-core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tamberlo-fuzz-core PUBLIC TAMBERLO_VERSION="${PROJECT_VERSION}")
target_link_libraries(tamberlo-fuzz-core PUBLIC juce-fuzz)

# One executable per reader: fuzz-<name> from fuzz/<Name>Fuzz.cpp.
function(tamberlo_fuzz_target name source)
    add_executable(fuzz-${name} ${CMAKE_SOURCE_DIR}/fuzz/${source})
    target_link_libraries(fuzz-${name} PRIVATE tamberlo-fuzz-core)
    target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

tamberlo_fuzz_target(loader LoaderFuzz.cpp)
tamberlo_fuzz_target(preset-file PresetFileFuzz.cpp)
tamberlo_fuzz_target(preset-record PresetRecordFuzz.cpp)
tamberlo_fuzz_target(render-options RenderOptionsFuzz.cpp)
