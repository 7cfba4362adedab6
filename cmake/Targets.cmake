# tamberlo-core: everything that needs no window. tamberlo-ui: the components.
set(tamberlo_warnings -Wall -Wextra -Wno-unused-parameter)

# Every source is listed by hand: a new file is added here, in the list of its library.
# Window-free code only in tamberlo-core, which the tests and tamberlo-render link.
set(tamberlo_core_sources
    src/base/AtomicFileWrite.cpp
    src/base/ControlTable.cpp
    src/base/Controls.cpp
    src/base/HelperThread.cpp
    src/base/RegularFile.cpp
    src/base/TemporaryFileGuard.cpp
    src/base/ValueFormat.cpp
    src/dsp/AudioAnalysis.cpp
    src/dsp/BandLimitedResampler.cpp
    src/dsp/Biquad.cpp
    src/dsp/BlockDynamics.cpp
    src/dsp/BrickWallLimiter.cpp
    src/dsp/GroupConvolver.cpp
    src/dsp/GroupFir.cpp
    src/dsp/IntegratedLoudness.cpp
    src/dsp/LongTermSpectrum.cpp
    src/dsp/LoudnessMeter.cpp
    src/dsp/LowCutFilter.cpp
    src/dsp/MatchCurve.cpp
    src/dsp/MeterTruePeakDetector.cpp
    src/dsp/PolyphaseKernel.cpp
    src/dsp/RealFft.cpp
    src/dsp/SecondOrderIIRFilter.cpp
    src/dsp/TruePeakDetector.cpp
    src/engine/BackgroundJob.cpp
    src/engine/EncodedFileCheck.cpp
    src/engine/EncodedFileReader.cpp
    src/engine/FlacDecoder.cpp
    src/engine/Mp3Decoder.cpp
    src/engine/IProcessor.cpp
    src/engine/LoudnessMatch.cpp
    src/engine/PcmFileDecoder.cpp
    src/engine/PlaybackSource.cpp
    src/engine/AudioEngine.cpp
    src/presets/FactoryPresets.cpp
    src/presets/PresetStore.cpp
    src/presets/PresetXml.cpp
    src/presets/XmlShapeCheck.cpp
    src/processor/BlockLowPassBank.cpp
    src/processor/ChainSettings.cpp
    src/processor/FastChain.cpp
    src/processor/GroupFilterDesign.cpp
    src/processor/KeptFront.cpp
    src/processor/LiveChain.cpp
    src/processor/LivePreview.cpp
    src/processor/LoudnessTargetSearch.cpp
    src/processor/MasteringRun.cpp
    src/processor/MasteringChain.cpp
    src/processor/OfflineChain.cpp
    src/processor/SampleLoops.cpp
    src/processor/TargetStandIn.cpp
    src/processor/MatchedMaster.cpp
    src/processor/ProcessorOffline.cpp
    src/processor/ProcessorTypeI.cpp
    src/processor/Resampling.cpp
    src/export/AiffFloatWriter.cpp
    src/export/AiffTextChunks.cpp
    src/export/AudioExportWriter.cpp
    src/export/DitherNoise.cpp
    src/export/AudioTags.cpp
    src/export/ExportStream.cpp
    src/export/Mp3Encoder.cpp
    src/export/TagBlockCheck.cpp
    src/cli/AlbumRender.cpp
    src/cli/ByteNamedPaths.cpp
    src/cli/DecodedSourceFile.cpp
    src/cli/FileIdentity.cpp
    src/cli/OutputReservation.cpp
    src/cli/ReferenceMatch.cpp
    src/cli/RenderCommand.cpp
    src/cli/RenderOptions.cpp
    src/cli/StaleTemporaries.cpp
    src/cli/StreamingRender.cpp)

add_library(tamberlo-core STATIC ${tamberlo_core_sources})
target_include_directories(tamberlo-core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tamberlo-core PUBLIC TAMBERLO_VERSION="${PROJECT_VERSION}")
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f)
# The field's libraries: band-limited rate conversion, MP3 decoding and encoding, tags.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
target_link_libraries(tamberlo-core PUBLIC juce-shared PkgConfig::FFTW PkgConfig::SOXR PkgConfig::MPG123
                      PkgConfig::LAME PkgConfig::TAGLIB)
target_compile_options(tamberlo-core PRIVATE ${tamberlo_warnings})

set(tamberlo_ui_sources
    src/ui/dialogs/DesktopOpener.cpp
    src/ui/dialogs/InputDialogComponent.cpp
    src/ui/dialogs/InstructionOverlayComponent.cpp
    src/ui/dialogs/ProcessingScene.cpp
    src/ui/dialogs/UserFeedbackComponent.cpp
    src/ui/displays/AudioGraph.cpp
    src/ui/displays/FFTDisplay.cpp
    src/ui/displays/Master.cpp
    src/ui/displays/MatchSpectrumView.cpp
    src/ui/displays/MasterFigures.cpp
    src/ui/displays/MeteringDisplay.cpp
    src/ui/displays/OpenGLProbe.cpp
    src/ui/displays/PlayheadComponent.cpp
    src/ui/displays/RealTimeDisplay.cpp
    src/ui/displays/SelectionComponent.cpp
    src/ui/displays/VUMeter.cpp
    src/ui/displays/WaveFormView.cpp
    src/ui/displays/WaveformInteraction.cpp
    src/ui/displays/XLibrary.cpp
    src/ui/scenes/ControlHistory.cpp
    src/ui/scenes/MainScene.cpp
    src/ui/scenes/MainSceneActions.cpp
    src/ui/scenes/OptionsScene.cpp
    src/ui/scenes/ProgramSettings.cpp
    src/ui/scenes/SaveScene.cpp
    src/ui/widgets/CeilingSlider.cpp
    src/ui/widgets/LogoArtwork.cpp
    src/ui/widgets/LoudnessMatchControl.cpp
    src/ui/widgets/LoudnessTargetBox.cpp
    src/ui/widgets/NavPanelButton.cpp
    src/ui/widgets/PlayerComponent.cpp
    src/ui/widgets/PresetBox.cpp
    src/ui/widgets/ReferencePanel.cpp
    src/ui/widgets/TamberloIcon.cpp
    src/ui/widgets/TbButton.cpp
    src/ui/widgets/TbCloseButton.cpp
    src/ui/widgets/TbKnob.cpp
    src/ui/widgets/TbKnobLabel.cpp
    src/ui/widgets/VxButton.cpp
    src/ui/widgets/VxToggle.cpp
    src/ui/widgets/WideLookAndFeel.cpp
    src/app/CommandLine.cpp
    src/app/DefaultTypeface.cpp
    src/app/DialogStacking.cpp
    src/app/MainComponent.cpp
    src/app/TamberloApplication.cpp
    src/app/UiScale.cpp
    src/app/X11WindowHints.cpp)
add_library(tamberlo-ui STATIC ${tamberlo_ui_sources})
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
