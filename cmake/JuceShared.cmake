# The JUCE modules are compiled once into one static library that every target links.
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg)

add_library(juce-shared STATIC)
set(tamberlo_juce_modules
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_devices juce_audio_processors juce_audio_utils
    juce_dsp juce_opengl)

foreach(module IN LISTS tamberlo_juce_modules)
    target_link_libraries(juce-shared PRIVATE juce::${module})
endforeach()

set(tamberlo_juce_definitions
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
foreach(module IN LISTS tamberlo_juce_modules)
    list(APPEND tamberlo_juce_definitions JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(juce-shared PUBLIC ${tamberlo_juce_definitions}
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1 _NDEBUG=1>)

# Users of the library see the module headers as JUCE's own targets would show them.
foreach(module IN LISTS tamberlo_juce_modules)
    get_target_property(dirs juce::${module} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
        target_include_directories(juce-shared SYSTEM PUBLIC ${dirs})
    endif()
endforeach()

find_package(Threads REQUIRED)
target_link_libraries(juce-shared PUBLIC
    PkgConfig::CODECS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    Threads::Threads ${CMAKE_DL_LIBS})
target_compile_options(juce-shared PRIVATE -w)
# The name the JACK server and its patchbays show for the program's ports.
target_compile_definitions(juce-shared PRIVATE "JUCE_JACK_CLIENT_NAME=\"Tamberlo II\"")
