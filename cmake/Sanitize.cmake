# TAMBERLO_SANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer) or thread
# (ThreadSanitizer): every target, the JUCE modules included, is built with it.
set(TAMBERLO_SANITIZE "" CACHE STRING "Build everything with a sanitizer: address or thread")

if(TAMBERLO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # JUCE's FLAC reader shifts negative samples left and its MP3 decoder indexes one past an
    # array. A check that does not recover ignores the suppression file, so in JUCE's
    # audio-format unit alone those two checks recover, and tests/sanitizers/ubsan.supp names
    # the two files; any other report there still halts.
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp
        PROPERTIES COMPILE_OPTIONS -fsanitize-recover=shift-base,bounds)
    # Every program keeps its libraries loaded until the leak check at exit (the file says why).
    add_library(tamberlo-keep-libraries OBJECT ${CMAKE_SOURCE_DIR}/tests/sanitizers/KeepLibrariesLoaded.c)
    function(tamberlo_keep_libraries_loaded)
        get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "EXECUTABLE")
                target_link_libraries(${target} PRIVATE tamberlo-keep-libraries)
            endif()
        endforeach()
    endfunction()
    cmake_language(DEFER CALL tamberlo_keep_libraries_loaded)
elseif(TAMBERLO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TAMBERLO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TAMBERLO_SANITIZE must be address or thread, not ${TAMBERLO_SANITIZE}")
endif()
