/*
 * Feeds audio blocks to the spectrum and the loudness meter and publishes the meter's figures to
 * the readouts. displayGuard keeps the feed, a change of device rate and a reset from using the
 * meter at the same time.
 */
#include "ui/displays/RealTimeDisplay.h"

namespace Components::Modules
{

RealTimeDisplay::RealTimeDisplay (VxComponent* ownerToReportTo, bool tryOpenGL)
    : VxComponent (ownerToReportTo),
      spectrum (this, tryOpenGL)
{
    addAndMakeVisible (spectrum);
    addAndMakeVisible (metering);
}

RealTimeDisplay::~RealTimeDisplay() = default;

void RealTimeDisplay::pushBlock (const float* const* outputs, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Reads channels 0 and 1, so outputs has to hold at least two.
    spectrum.pushSamples (outputs[0], outputs[1], numSamples);

    UpdateGuard::Scoped guard (displayGuard);
    // Refers to the device's channels: no copy and, for two channels, no allocation.
    blockView.setDataToReferTo (const_cast<float* const*> (outputs), 2, numSamples);
    loudnessMeter.process (blockView);

    // Counts in samples at 44.1 kHz whatever the device rate: 480 samples at 48 kHz add 441.
    samplesSincePublication += numSamples * 44100.0 / sampleRate;
    if (samplesSincePublication > 0.2)
    {
        samplesSincePublication = 0.0;
        // No range before two gated blocks: shown as no value rather than as 0.
        const float range = loudnessMeter.rangeLow <= MeteringDisplay::noValue ? MeteringDisplay::noValue
                                                                                : loudnessMeter.getLoudnessRange();
        metering.publish (range, loudnessMeter.momentary,
                          loudnessMeter.shortTerm, loudnessMeter.integrated);
    }
}

void RealTimeDisplay::setDeviceSampleRate (double rate)
{
    // pushBlock() divides by the rate, so zero or less must not get in.
    if (rate <= 0.0)
        return;
    UpdateGuard::Scoped guard (displayGuard);
    sampleRate = rate;
    loudnessMeter.prepare (rate, 0);
    spectrum.sampleRateForAxis = rate;
}

void RealTimeDisplay::resetMeasurements()
{
    metering.resetValuesAndHistory();
    UpdateGuard::Scoped guard (displayGuard);
    loudnessMeter.reset();
    // A publication of the old track still waiting would draw its values again.
    metering.pendingUpdates.store (0);
    // Set again under the guard, because a block arriving after the first reset could have
    // published the old figures once more.
    metering.rangeValue = MeteringDisplay::noValue;
    metering.rmsValue = MeteringDisplay::noValue;
    metering.lufsValue = MeteringDisplay::noValue;
    metering.integratedValue = MeteringDisplay::noValue;
    metering.repaint();
}

void RealTimeDisplay::childEvent (VxComponent* source, int id, const void*)
{
    if (source == &metering && id == MeteringDisplay::resetEventId)
    {
        // The readouts have already cleared themselves when this event comes, so only the meter is
        // left to reset.
        UpdateGuard::Scoped guard (displayGuard);
        loudnessMeter.reset();
    }
}

void RealTimeDisplay::resized()
{
    // Two equal halves with a gap of two pixels: at width 400 each is 199 wide and the right one
    // starts at 201.
    const int a = (int) (getWidth() * 0.5 - 1);
    spectrum.setBounds (0, 0, a, getHeight());
    metering.setBounds (a + 2, 0, a, getHeight());
}

void RealTimeDisplay::visibilityChanged()
{
    // JUCE does not tell children when their parent is shown or hidden, so the spectrum is told
    // here.
    spectrum.visibilityChanged();
}

} // namespace Components::Modules
