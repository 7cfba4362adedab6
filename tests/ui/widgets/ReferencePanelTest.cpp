/*
 * Runs the reference panel against a real processor and audio files written to a temporary folder.
 * A load answers later through onLoaded or onRefused, so the tests pump messages until one of them
 * has set its string. A match then puts a curve into the processor and reports the loudness target
 * through onMatched, and the amount scales that curve without computing it again. Each refusal is
 * checked twice, by its message and by the curve the processor still holds.
 */
#include "base/ControlTable.h"
#include "processor/ProcessorTypeI.h"
#include "support/TestAudio.h"
#include "ui/UiTestSupport.h"
#include "ui/widgets/ReferencePanel.h"

#include "../bench/MusicLikePiece.h"

#include <gtest/gtest.h>

namespace
{
std::shared_ptr<ProcessorTypeI> withTrack (double seconds)
{
    auto p = std::make_shared<ProcessorTypeI>();
    p->sourceBuffer = std::make_shared<juce::AudioBuffer<float>> (bench::makeMusicLikePiece (44100.0, seconds));
    p->numChannels = 2;
    p->numSamples = p->sourceBuffer->getNumSamples();
    p->sourceSampleRate = 44100.0;
    // The loader's normalisation: the peak to 0.92.
    const float peak = p->sourceBuffer->getMagnitude (0, p->numSamples);
    // The samples themselves stay unscaled; the processor gets the measured peak and the factor
    // that would bring it to 0.92, for example 2 for a peak of 0.46. The piece must not be silent,
    // as the peak is the divisor.
    p->nearPeakLevel = peak;
    p->normaliseGain = 0.92f / peak;
    return p;
}
}

// A reference loads off the message thread; MATCH TO REFERENCE gives the processor the
// correction and the scene the reference's loudness; AMOUNT scales it, 0 turns it off; a refused
// reference is said and changes nothing.
TEST (ReferencePanel, MatchesLoadsAndRefuses)
{
    testaudio::TempFolder folder;
    const auto good = folder.file ("ref.flac"), tooShort = folder.file ("short.wav");
    ASSERT_TRUE (testaudio::writeAudio (good, bench::makeMusicLikePiece (48000.0, 5.0, 3), 48000.0, 16));
    ASSERT_TRUE (testaudio::writeAudio (tooShort, bench::makeMusicLikePiece (44100.0, 2.0), 44100.0, 16));

    auto processor = withTrack (5.0);
    ReferencePanel panel (processor);
    panel.setBounds (0, 0, 380, 27);
    juce::String loaded, refused;
    std::optional<float> target;
    panel.onLoaded = [&] (const juce::String& name) { loaded = name; };
    panel.onRefused = [&] (const juce::String& why) { refused = why; };
    panel.onMatched = [&] (float lufs) { target = lufs; };

    EXPECT_FALSE (panel.matchToReference());
    EXPECT_FALSE (panel.matchButton.isEnabled());
    panel.loadReference (good);
    // Waits for either answer, so a refusal ends the wait at once and its text appears in the
    // failed check below instead of a timeout.
    ASSERT_TRUE (uitest::pumpUntil ([&] { return loaded.isNotEmpty() || refused.isNotEmpty(); }, 30000)) << "no answer";
    EXPECT_EQ (loaded, "ref.flac") << refused;
    EXPECT_TRUE (panel.matchButton.isEnabled());
    // The samples stay for REF in the player, at their own rate, with their loudness.
    ASSERT_NE (panel.referenceSamples(), nullptr);
    // 240000 samples: the reference is kept at its own 48 kHz and not converted to the track's
    // 44.1 kHz.
    EXPECT_EQ (panel.referenceSamples()->getNumSamples(), 5 * 48000);
    EXPECT_EQ (panel.referenceSampleRate(), 48000.0);
    EXPECT_GT (panel.referenceLufs(), -70.0f);

    ASSERT_TRUE (panel.matchToReference());
    ASSERT_TRUE (target.has_value());
    EXPECT_GE (*target, -30.0f);
    EXPECT_LE (*target, -6.0f);
    const auto matched = processor->getMatchCurve();
    EXPECT_TRUE (matched.active());
    EXPECT_TRUE (panel.spectrumView.isVisible() && panel.spectrumView.hasData()) << "the spectra are shown";
    EXPECT_FLOAT_EQ (matched.amount, 1.0f);
    // The command's correction for the same track, knobs and target; not the track's own.
    juce::String why;
    // Loads the same file again, apart from the panel, to compute the expected curve. The control
    // table is shared state, so its snapshot here equals what the panel used only while no control
    // changes in between. The second comparison uses the overload that sees just the raw track,
    // and its bands must differ.
    const auto reference = ReferenceMatch::load (good, why);
    ASSERT_TRUE (reference.has_value()) << why;
    const auto trackSpectrum = DSP::LongTermSpectrum::analyse (*processor->sourceBuffer, processor->sourceSampleRate);
    EXPECT_EQ (matched.bandDb, reference->curveFor (*processor, trackSpectrum, controlTable.snapshot(), *target, 1.0f).bandDb);
    EXPECT_NE (matched.bandDb, reference->curveFor (*processor->sourceBuffer, processor->sourceSampleRate, 1.0f).bandDb);

    panel.setAmount (0.25f);
    EXPECT_FLOAT_EQ (processor->getMatchCurve().amount, 0.25f);
    EXPECT_EQ (processor->getMatchCurve().bandDb, matched.bandDb);
    panel.setAmount (0.0f);
    EXPECT_FALSE (processor->getMatchCurve().active());
    // Back to an active match, so that the refused load below has something it could wrongly
    // clear.
    panel.setAmount (0.5f);

    panel.loadReference (tooShort);
    ASSERT_TRUE (uitest::pumpUntil ([&] { return refused.isNotEmpty(); }, 30000));
    EXPECT_TRUE (refused.contains ("shorter than 3 seconds")) << refused;
    EXPECT_TRUE (panel.hasReference());
    EXPECT_FLOAT_EQ (processor->getMatchCurve().amount, 0.5f);
    EXPECT_EQ (processor->getMatchCurve().bandDb, matched.bandDb);
}

// MATCH TO REFERENCE pressed without a reference, or without a track, says what is missing in
// one line and leaves the match the processor has as it was.
TEST (ReferencePanel, MatchWithoutTrackOrReferenceIsSaidAndChangesNothing)
{
    testaudio::TempFolder folder;
    const auto good = folder.file ("ref.wav");
    ASSERT_TRUE (testaudio::writeAudio (good, bench::makeMusicLikePiece (44100.0, 4.0, 3), 44100.0, 16));

    // A curve that is easy to recognise: one band at 2.5 dB, the others at 0, half amount.
    // showMatch hands it to the processor, and finding it there afterwards proves that the refused
    // match wrote nothing.
    DSP::MatchCurve earlier;
    earlier.bandDb.fill (0.0f);
    earlier.bandDb[3] = 2.5f;
    earlier.amount = 0.5f;

    for (const bool trackLoaded : { true, false })
    {
        SCOPED_TRACE (trackLoaded ? "no reference" : "no track");
        auto processor = trackLoaded ? withTrack (4.0) : std::make_shared<ProcessorTypeI>();
        ReferencePanel panel (processor);
        panel.setBounds (0, 0, 380, 27);
        panel.showMatch (earlier);
        juce::String refused, loaded;
        bool matched = false;
        panel.onMatchRefused = [&] (const juce::String& why) { refused = why; };
        panel.onLoaded = [&] (const juce::String& name) { loaded = name; };
        panel.onMatched = [&] (float) { matched = true; };

        if (! trackLoaded)
        {
            panel.loadReference (good);
            ASSERT_TRUE (uitest::pumpUntil ([&] { return loaded.isNotEmpty(); }, 30000)) << "reference not loaded";
        }
        // Presses the button itself instead of calling matchToReference, so the refusal has to
        // arrive through onMatchRefused. The test above finds the button disabled while no
        // reference is loaded; the press must still be answered.
        panel.matchButton.mouseDown (uitest::mouseAt (panel.matchButton, 5.0f, 5.0f));

        EXPECT_TRUE (refused.contains (trackLoaded ? "reference" : "track")) << refused;
        EXPECT_FALSE (matched);
        const auto now = processor->getMatchCurve();
        EXPECT_EQ (now.bandDb, earlier.bandDb);
        EXPECT_FLOAT_EQ (now.amount, 0.5f);
    }
}
