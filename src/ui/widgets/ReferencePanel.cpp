/*
 * Loads a reference track on a worker thread and turns it into a correction curve for the
 * processor. loadReference starts the thread, which posts its outcome to finishLoad on the message
 * thread. matchToReference then analyses the track and stores the curve at full strength. A match,
 * a slider move and a curve given to showMatch all go through setAmount, which hands a scaled copy
 * to the processor and the spectrum view.
 */
#include "ui/widgets/ReferencePanel.h"

#include "base/ControlTable.h"
#include "processor/ProcessorTypeI.h"

#include <cmath>

ReferencePanel::ReferencePanel (std::shared_ptr<ProcessorTypeI> p) : processor (std::move (p))
{
    const ButtonColours::Scheme scheme { juce::Colour (0xff2a2d33), juce::Colour (0xff91bf16), juce::Colour (0xff49610a),
                                         juce::Colour (0xff91bf16), juce::Colour (0xffffffff), juce::Colour (0xffffffff), 1.0f };
    referenceButton.setText ("REFERENCE");
    referenceButton.setScheme (scheme);
    referenceButton.setTooltip ("Load a reference track (WAV, AIFF, FLAC, MP3) whose tonal balance and loudness to match");
    matchButton.setText ("MATCH TO REFERENCE");
    matchButton.setScheme (scheme);
    matchButton.setTooltip ("Give the master the reference's tonal balance (in the equaliser) and loudness");
    matchButton.setEnabled (false);
    for (auto* b : { &referenceButton, &matchButton })
    {
        b->listener = this;
        b->setToggled (false);
        addAndMakeVisible (*b);
    }

    amountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    amountSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 18);
    amountSlider.setRange (0.0, 100.0, 1.0);
    amountSlider.setTextValueSuffix (" %");
    amountSlider.setValue (100.0, juce::dontSendNotification);
    amountSlider.setTooltip ("How much of the match the master gets; 0 % is the plain master at the reference's loudness");
    amountSlider.addListener (this);
    addAndMakeVisible (amountSlider);
    amountLabel.setText ("AMOUNT", juce::dontSendNotification);
    amountLabel.setFont (juce::Font (10.0f));
    amountLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    addAndMakeVisible (amountLabel);
}

ReferencePanel::~ReferencePanel()
{
    // Destroying a std::thread that is still joinable ends the program. A result already posted
    // finds its SafePointer empty and is dropped.
    waitForLoad();
}

// Joins the thread only. Its result reaches finishLoad when the message loop next runs, so
// hasReference may still be false right after this returns.
void ReferencePanel::waitForLoad()
{
    if (loader.joinable())
        loader.join();
}

void ReferencePanel::loadReference (const juce::File& file)
{
    // Even a finished thread has to be joined before loader is assigned again. The message thread
    // blocks here while an earlier load is still running.
    waitForLoad();
    referenceButton.setEnabled (false);
    loader = std::thread ([safe = juce::Component::SafePointer<ReferencePanel> (this), file]
    {
        // The thread works on locals and passes them on by capture, so the panel's members change
        // on the message thread.
        juce::String why;
        std::shared_ptr<juce::AudioBuffer<float>> decoded;
        double decodedRate = 0.0;
        auto loaded = ReferenceMatch::load (file, why, decoded, decodedRate);
        juce::MessageManager::callAsync ([safe, loaded = std::move (loaded), decoded, decodedRate, why, name = file.getFileName()]() mutable
        {
            if (auto* panel = safe.getComponent())
                panel->finishLoad (std::move (loaded), std::move (decoded), decodedRate, why, name);
        });
    });
}

void ReferencePanel::finishLoad (std::optional<ReferenceMatch> loaded, std::shared_ptr<juce::AudioBuffer<float>> decoded,
                                 double decodedRate, const juce::String& why, const juce::String& name)
{
    // Enabled again on both outcomes, so that a refused file can be followed by another try.
    referenceButton.setEnabled (true);
    if (! loaded)
    {
        // Leaves before a member is replaced: an earlier reference and its samples stay usable.
        if (onRefused)
            onRefused (why);
        return;
    }
    // The curve is not recomputed here; a match already made keeps its correction until
    // matchToReference runs again.
    reference = std::move (loaded);
    samples = std::move (decoded);
    samplesRate = decodedRate;
    referenceButton.setToggled (true);
    referenceButton.setTooltip ("Reference: " + name + " (" + juce::String (reference->integratedLufs, 1) + " LUFS)");
    matchButton.setEnabled (true);
    if (onLoaded)
        onLoaded (name);
}

// The track is tested first, so with both missing the message names the track.
juce::String ReferencePanel::whyNoMatch() const
{
    if (processor == nullptr || processor->sourceBuffer == nullptr || processor->sourceBuffer->getNumSamples() == 0)
        return "Load a track first: the match takes the track towards the reference.";
    if (! reference)
        return "Load a reference first (REFERENCE): the track is matched to it.";
    return {};
}

bool ReferencePanel::matchToReference()
{
    // Also the guard for the dereferences of the source buffer and the reference below.
    if (whyNoMatch().isNotEmpty())
        return false;
    auto track = DSP::LongTermSpectrum::analyse (*processor->sourceBuffer, processor->sourceSampleRate);
    // At the target the match sets.
    curve = reference->curveFor (*processor, track, controlTable.snapshot(), reference->targetLufs, 1.0f);
    // The master as it is now, before the match changes it, when there is one.
    std::optional<DSP::LongTermSpectrum> master;
    if (const auto processed = processor->processedBuffer; processed != nullptr && processed->getNumSamples() > 0)
        master = DSP::LongTermSpectrum::analyse (*processed, processor->processedSampleRate);
    spectrumView.setSpectra (std::move (track), std::move (master), reference->spectrum, curve);
    // Has to come after curve is assigned, since setAmount scales that member and sends it to the
    // processor.
    setAmount (getAmount());
    spectrumView.setVisible (true);
    matchButton.setToggled (true);
    if (onMatched)
        onMatched (reference->targetLufs);
    return true;
}

float ReferencePanel::getAmount() const
{
    return (float) amountSlider.getValue() / 100.0f;
}

void ReferencePanel::setAmount (float amount)
{
    // The amount is read back from the slider below, so the processor gets what is displayed:
    // 0.456 becomes 46 on the slider and 0.46 in the curve. Without dontSendNotification,
    // sliderValueChanged would call back into this method.
    amountSlider.setValue (std::round (juce::jlimit (0.0f, 1.0f, amount) * 100.0f), juce::dontSendNotification);
    // Scaling a copy leaves curve at amount 1, so repeated changes do not compound.
    auto scaled = curve;
    scaled.amount = getAmount();
    if (processor != nullptr)
        processor->setMatchCurve (scaled);
    spectrumView.setCorrection (scaled);
}

void ReferencePanel::showMatch (const DSP::MatchCurve& shown)
{
    curve = shown;
    // The amount lives in the slider, not in the stored curve: a match shown at 0.6 is kept at 1
    // and the slider goes to 60.
    curve.amount = 1.0f;
    matchButton.setToggled (shown.active());
    // No match keeps the amount the user last chose.
    setAmount (shown.active() ? shown.amount : getAmount());
}

void ReferencePanel::resized()
{
    // The caption's widths at the buttons' font; the slider takes the rest.
    auto r = getLocalBounds();
    referenceButton.setBounds (r.removeFromLeft (90).reduced (2, 0));
    matchButton.setBounds (r.removeFromLeft (136).reduced (2, 0));
    amountLabel.setBounds (r.removeFromLeft (52));
    // In a panel 400 wide this leaves 400 - 90 - 136 - 52 = 122.
    amountSlider.setBounds (r);
}

void ReferencePanel::buttonClicked (TbButton* button)
{
    // A greyed MATCH TO REFERENCE still answers, with what it lacks.
    if (button == &matchButton)
    {
        if (const auto why = whyNoMatch(); why.isNotEmpty())
        {
            if (onMatchRefused)
                onMatchRefused (why);
            return;
        }
        matchToReference();
        return;
    }
    // TbButton reports presses while disabled too; this ignores those made during a load.
    if (! button->isEnabled())
        return;
    // Held in a member because launchAsync returns at once and the chooser has to outlive the open
    // dialog.
    chooser = std::make_unique<juce::FileChooser> ("Choose a reference track", juce::File(), "*.wav;*.aif;*.aiff;*.flac;*.mp3");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<ReferencePanel> (this)] (const juce::FileChooser& fc)
                          {
                              // A cancelled dialog gives an empty File, which starts no load.
                              if (auto* panel = safe.getComponent())
                                  if (fc.getResult() != juce::File())
                                      panel->loadReference (fc.getResult());
                          });
}

void ReferencePanel::sliderValueChanged (juce::Slider*)
{
    setAmount (getAmount());
}
