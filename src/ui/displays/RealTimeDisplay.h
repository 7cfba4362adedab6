#pragma once

#include "dsp/LoudnessMeter.h"
#include "engine/BlockAnalyser.h"
#include "base/UpdateGuard.h"
#include "ui/displays/FFTDisplay.h"
#include "ui/displays/MeteringDisplay.h"
#include "ui/widgets/VxComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Components::Modules
{

// The realtime strip: spectrum on the left, loudness readouts and history on the right. The
// audio engine feeds it every processed block and tells it the device rate.
class RealTimeDisplay : public VxComponent,
                        public BlockAnalyser
{
public:
    explicit RealTimeDisplay (VxComponent* ownerToReportTo = nullptr, bool tryOpenGL = true);
    ~RealTimeDisplay() override;

    // [audio thread] Mono mix into the analyser's ring, loudness measurement of channels 0 and 1,
    // publication to the readouts. Allocates nothing; waits only on displayGuard.
    void pushBlock (const float* const* outputs, int numSamples) noexcept;
    // [audio thread] The engine's entry for a block it has processed; same as pushBlock.
    void processAudioBlock (const float* const* outputs, int numSamples) noexcept override { pushBlock (outputs, numSamples); }

    // [device start-up thread] New device rate for the meter, the publication count and the
    // analyser's axis; waits for the feed to leave the guard.
    void setDeviceSampleRate (double rate) override;

    // [message thread] Readouts, history and meter back to nothing measured, as RESET does.
    void resetMeasurements();
    void childEvent (VxComponent* source, int id, const void* data) override;
    void resized() override;
    void paint (juce::Graphics&) override {}
    void visibilityChanged() override;

    FFTDisplay spectrum;
    MeteringDisplay metering { this };
    DSP::LoudnessMeter loudnessMeter;
    double sampleRate = 44100.0;
    UpdateGuard displayGuard;

private:
    // Block lengths since the last publication, in samples at 44.1 kHz.
    double samplesSincePublication = 0.0;
    juce::AudioBuffer<float> blockView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealTimeDisplay)
};

} // namespace Components::Modules
