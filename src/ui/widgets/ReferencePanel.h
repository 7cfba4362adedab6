#pragma once

#include "cli/ReferenceMatch.h"
#include "ui/displays/MatchSpectrumView.h"
#include "ui/widgets/TbButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class ProcessorTypeI;

// The match to a reference track: REFERENCE loads one (any file the loader reads, any rate,
// mono or stereo) off the message thread, MATCH TO REFERENCE hands the processor the correction
// that gives the loaded track's master (at the knobs and the reference's loudness) the
// reference's balance, as the command computes it; AMOUNT scales it. A refused reference leaves the match as it
// was. [message thread]
class ReferencePanel : public juce::Component,
                       private TbButtonListener,
                       private juce::Slider::Listener
{
public:
    explicit ReferencePanel (std::shared_ptr<ProcessorTypeI> processor);
    // Waits for a load under way.
    ~ReferencePanel() override;

    // Decodes and analyses the file on a thread of its own; onLoaded or onRefused follow on the
    // message thread. A load under way is waited for first.
    void loadReference (const juce::File& file);
    // Waits for the load under way, if any (tests).
    void waitForLoad();
    bool hasReference() const noexcept { return reference.has_value(); }
    // The loaded reference's samples, their rate and integrated loudness (for REF in the player);
    // nullptr, 0 and -300 without one.
    std::shared_ptr<juce::AudioBuffer<float>> referenceSamples() const { return samples; }
    double referenceSampleRate() const noexcept { return samplesRate; }
    float referenceLufs() const noexcept { return reference ? reference->integratedLufs : -300.0f; }

    // The correction from the processor's master towards the reference, at the amount shown;
    // false when there is no track or no reference. Renders a sixth of the track a few times.
    bool matchToReference();
    // Why MATCH TO REFERENCE cannot match now (no track, no reference); empty when it can.
    juce::String whyNoMatch() const;
    // The amount from 0 to 1: the match the processor has is scaled anew.
    void setAmount (float amount);
    float getAmount() const;
    // A match from elsewhere (a preset): shown and handed to the processor.
    void showMatch (const DSP::MatchCurve& curve);

    void resized() override;

    // Why a reference was refused, in one line for a message box.
    std::function<void (const juce::String&)> onRefused;
    // A reference was taken in; its file name.
    std::function<void (const juce::String&)> onLoaded;
    // MATCH TO REFERENCE was pressed but cannot match; why, in one line for a message box.
    std::function<void (const juce::String&)> onMatchRefused;
    // A match was made: the loudness a master matched to the reference aims at.
    std::function<void (float targetLufs)> onMatched;

    TbButton referenceButton, matchButton;
    // The spectra and the correction of the last match; not a child of the panel (it needs more
    // room than the panel has): the scene places it and MATCH TO REFERENCE shows it.
    MatchSpectrumView spectrumView;
    juce::Slider amountSlider;
    juce::Label amountLabel;

private:
    void buttonClicked (TbButton* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void finishLoad (std::optional<ReferenceMatch> loaded, std::shared_ptr<juce::AudioBuffer<float>> decoded,
                     double decodedRate, const juce::String& why, const juce::String& name);

    std::shared_ptr<ProcessorTypeI> processor;
    std::optional<ReferenceMatch> reference;
    std::shared_ptr<juce::AudioBuffer<float>> samples;
    double samplesRate = 0.0;
    DSP::MatchCurve curve; // at amount 1
    std::thread loader;
    std::unique_ptr<juce::FileChooser> chooser;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferencePanel)
};
