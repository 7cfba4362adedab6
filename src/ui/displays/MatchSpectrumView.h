#pragma once

#include "dsp/LongTermSpectrum.h"
#include "dsp/MatchCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The match at a glance: the smoothed long-term spectra of the track, the master and the
// reference, each with its overall level taken out, and the correction curve (at the amount
// given) on the same dB scale, over a logarithmic frequency axis. Empty until given data; a
// click hides it. [message thread]
class MatchSpectrumView : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    // The scale runs from -range to +range: room for a track's spectrum about its mean.
    static constexpr float rangeDb = 30.0f;

    static const juce::Colour sourceColour, masterColour, referenceColour, curveColour;

    MatchSpectrumView();

    // Any spectrum may be missing (no master yet); an empty one is not drawn.
    void setSpectra (std::optional<DSP::LongTermSpectrum> source, std::optional<DSP::LongTermSpectrum> master,
                     std::optional<DSP::LongTermSpectrum> reference, const DSP::MatchCurve& correction);
    // The correction alone, at another amount.
    void setCorrection (const DSP::MatchCurve& curve);
    void clear();
    bool hasData() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override { setVisible (false); }

    // The x of a frequency and the y of a level in dB in this component.
    float xOf (double hz) const noexcept;
    float yOf (float db) const noexcept;

private:
    void drawSpectrum (juce::Graphics& g, const DSP::LongTermSpectrum& spectrum, juce::Colour colour) const;

    std::optional<DSP::LongTermSpectrum> source, master, reference;
    DSP::MatchCurve correction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchSpectrumView)
};
