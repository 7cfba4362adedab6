find_package(GTest REQUIRED)
include(GoogleTest)
# An independent BS.1770 meter, the reference of the loudness and true-peak tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)

# Tests mirror the source folders; a new test file is added here.
set(tamberlo_test_sources
    tests/app/CommandLineTest.cpp
    tests/app/DefaultTypefaceTest.cpp
    tests/app/MainComponentTest.cpp
    tests/app/MainWindowTest.cpp
    tests/app/UiScaleTest.cpp
    tests/base/AtomicFileWriteTest.cpp
    tests/base/TemporaryFileGuardTest.cpp
    tests/base/ControlsTest.cpp
    tests/base/HandOverTest.cpp
    tests/base/HelperThreadTest.cpp
    tests/base/ValueFormatTest.cpp
    tests/cli/AlbumRenderTest.cpp
    tests/cli/ByteNamedPathsTest.cpp
    tests/cli/ReferenceMatchTest.cpp
    tests/cli/RenderAlignmentTest.cpp
    tests/cli/DecodedSourceFileTest.cpp
    tests/cli/RenderCommandTest.cpp
    tests/cli/RenderDeliverablesTest.cpp
    tests/cli/RenderOptionsTest.cpp
    tests/cli/RenderSafetyTest.cpp
    tests/cli/StaleTemporariesTest.cpp
    tests/cli/StreamingRenderTest.cpp
    tests/dsp/AudioAnalysisTest.cpp
    tests/dsp/BandLimitedResamplerTest.cpp
    tests/dsp/BiquadTest.cpp
    tests/dsp/BlockDynamicsTest.cpp
    tests/dsp/BrickWallLimiterTest.cpp
    tests/dsp/CompressorTest.cpp
    tests/dsp/EnvelopeTest.cpp
    tests/dsp/FIRFilterTest.cpp
    tests/dsp/GroupFiltersTest.cpp
    tests/dsp/LimiterTest.cpp
    tests/dsp/LoudnessMeterTest.cpp
    tests/dsp/LowCutFilterTest.cpp
    tests/dsp/SecondOrderIIRFilterTest.cpp
    tests/dsp/MeterTruePeakDetectorTest.cpp
    tests/dsp/TruePeakDetectorTest.cpp
    tests/engine/AllocationCounter.cpp
    tests/engine/AudioEngineTest.cpp
    tests/engine/BackgroundJobTest.cpp
    tests/engine/EncodedFileReaderTest.cpp
    tests/engine/IProcessorTest.cpp
    tests/engine/JackPlaybackTest.cpp
    tests/engine/LoudnessMatchTest.cpp
    tests/engine/PcmFileDecoderTest.cpp
    tests/engine/PlaybackSourceTest.cpp
    tests/export/AudioTagsTest.cpp
    tests/export/DeliveryFormatsTest.cpp
    tests/export/AudioExportWriterTest.cpp
    tests/export/ExportStreamTest.cpp
    tests/presets/PresetStoreTest.cpp
    tests/presets/PresetXmlTest.cpp
    tests/presets/XmlShapeCheckTest.cpp
    tests/processor/BlockLowPassBankTest.cpp
    tests/processor/EqResponseTest.cpp
    tests/processor/GroupFilterDesignTest.cpp
    tests/processor/KeptFrontTest.cpp
    tests/processor/FastEvaluationTest.cpp
    tests/processor/LiveHandOverTest.cpp
    tests/processor/LivePreviewTest.cpp
    tests/processor/LoudnessTargetSearchTest.cpp
    tests/processor/MasteringRunTest.cpp
    tests/processor/OfflineChainTest.cpp
    tests/processor/MatchedMasterTest.cpp
    tests/processor/LowCutTest.cpp
    tests/processor/ProcessorLoudnessTargetTest.cpp
    tests/processor/ProcessorMemoryTest.cpp
    tests/processor/ProcessorOfflineTest.cpp
    tests/processor/ProcessorRealtimeTest.cpp
    tests/processor/ProcessorSetupTest.cpp
    tests/processor/ResamplingTest.cpp
    tests/support/TestMain.cpp
    tests/ui/dialogs/DesktopOpenerTest.cpp
    tests/ui/dialogs/InputDialogComponentTest.cpp
    tests/ui/dialogs/InstructionOverlayTest.cpp
    tests/ui/dialogs/ProcessingSceneTest.cpp
    tests/ui/dialogs/UserFeedbackComponentTest.cpp
    tests/ui/displays/MatchSpectrumViewTest.cpp
    tests/ui/displays/MetersTest.cpp
    tests/ui/displays/RealTimeDisplayTest.cpp
    tests/ui/displays/WaveFormViewTest.cpp
    tests/ui/displays/WaveformInteractionTest.cpp
    tests/ui/scenes/ControlHistoryTest.cpp
    tests/ui/scenes/MainSceneTest.cpp
    tests/ui/scenes/OptionsSceneTest.cpp
    tests/ui/scenes/ProgramSettingsTest.cpp
    tests/ui/scenes/SaveSceneTest.cpp
    tests/ui/widgets/LogoArtworkTest.cpp
    tests/ui/widgets/LoudnessTargetBoxTest.cpp
    tests/ui/widgets/PlayerComponentTest.cpp
    tests/ui/widgets/ReferencePanelTest.cpp
    tests/ui/widgets/TbButtonTest.cpp
    tests/ui/widgets/TbKnobLabelTest.cpp
    tests/ui/widgets/TbKnobTest.cpp
    tests/ui/widgets/VxWidgetsTest.cpp
    tests/ui/widgets/WideLookAndFeelTest.cpp
    tests/support/XErrorHandler.c)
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

# Includes point down the layers; the window-free folders hold no window class.
add_test(NAME layers.includes COMMAND ${CMAKE_SOURCE_DIR}/tests/layers/check-layers.sh ${CMAKE_SOURCE_DIR})
# The check itself must fail on a tree that breaks each rule, naming the file at fault.
add_test(NAME layers.refuses-an-upward-include
         COMMAND ${CMAKE_SOURCE_DIR}/tests/layers/check-layers.sh ${CMAKE_SOURCE_DIR}/tests/layers/fixture-upward)
set_tests_properties(layers.refuses-an-upward-include PROPERTIES
                     PASS_REGULAR_EXPRESSION "LAYER FAILURE: dsp/Filter.h includes ui/"
                     FAIL_REGULAR_EXPRESSION "LAYERS PASSED")
add_test(NAME layers.refuses-a-window-class-below-ui
         COMMAND ${CMAKE_SOURCE_DIR}/tests/layers/check-layers.sh ${CMAKE_SOURCE_DIR}/tests/layers/fixture-window)
set_tests_properties(layers.refuses-a-window-class-below-ui PROPERTIES
                     PASS_REGULAR_EXPRESSION "LAYER FAILURE: window classes in src/engine"
                     FAIL_REGULAR_EXPRESSION "LAYERS PASSED")
