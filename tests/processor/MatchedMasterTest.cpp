#include "presets/FactoryPresets.h"
#include "processor/MatchedMaster.h"

#include "../bench/MusicLikePiece.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The correction at a band's centre against its value at 1 kHz.
double relativeDb (const DSP::MatchCurve& curve, double hz)
{
    return curve.gainDbAt (hz) - curve.gainDbAt (1000.0);
}
}

// With the track as its own reference, the track's balance needs no correction, but the master's
// does: the sub knob's shelf is taken back below 100 Hz, within what the dynamics leave of it.
TEST (MatchedMaster, TakesBackTheKnobsEqualiser)
{
    const double rate = 44100.0;
    const auto piece = bench::makeMusicLikePiece (rate, 8.0);
    const float peak = piece.getMagnitude (0, piece.getNumSamples());
    const MatchedMaster::Track track { piece, rate, peak, 0.92f / peak, DSP::LongTermSpectrum::analyse (piece, rate) };

    struct Case
    {
        const char* name;
        float subKnob;
        double expectedDb; // the knob's shelf below 100 Hz, taken back
    };
    const Case cases[] = {
        { "sub up 6 dB", 1.0f, -6.0 },
        { "sub down 6 dB", 0.0f, 6.0 },
        { "sub flat", 0.5f, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto controls = getFactoryPresets().front().controls;
        controls[lowGainSlot] = c.subKnob;
        const auto own = DSP::MatchCurve::between (track.spectrum, track.spectrum, 1.0f);
        const auto curve = MatchedMaster::correction (track, controls, -12.0f, track.spectrum, 1.0f);
        std::printf ("[ figures  ] %s: correction at 50 Hz %.2f dB (the track's own %.2f)\n", c.name, relativeDb (curve, 50.0),
                     relativeDb (own, 50.0));
        EXPECT_NEAR (relativeDb (own, 50.0), 0.0, 1.0e-6);
        EXPECT_NEAR (relativeDb (curve, 50.0), c.expectedDb, 1.5);
        EXPECT_FLOAT_EQ (curve.amount, 1.0f);
        for (const float db : curve.bandDb)
            EXPECT_LE (std::abs (db), DSP::MatchCurve::limitDb);
    }
}

// A track the chain renders silent (no normalisation known) keeps the correction from its own
// spectrum, at the amount asked.
TEST (MatchedMaster, FallsBackToTheTracksOwnCorrection)
{
    const double rate = 44100.0;
    const auto piece = bench::makeMusicLikePiece (rate, 6.0);
    const auto reference = DSP::LongTermSpectrum::analyse (bench::makeMusicLikePiece (rate, 6.0, 5), rate);
    const auto controls = getFactoryPresets().front().controls;
    const MatchedMaster::Track silentThroughChain { piece, rate, 0.0f, 0.0f, DSP::LongTermSpectrum::analyse (piece, rate) };
    const auto own = DSP::MatchCurve::between (silentThroughChain.spectrum, reference, 0.5f);
    const auto curve = MatchedMaster::correction (silentThroughChain, controls, -14.0f, reference, 0.5f);
    EXPECT_EQ (curve.bandDb, own.bandDb);
    EXPECT_FLOAT_EQ (curve.amount, 0.5f);
}

