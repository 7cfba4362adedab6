/*
 * Checks that writing an export block by block gives the same samples as treating the track whole,
 * and that the samples a stream reports are the ones its file holds. A stream is fed by write
 * calls in track order and finished by commit; the target file is expected only after that, and a
 * stream destroyed earlier must leave its folder empty. The comparisons are exact, without a
 * tolerance, so a difference of a single step fails them.
 */
#include "export/ExportStream.h"
#include "engine/IProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <random>

using testaudio::TempFolder;

namespace
{
// The generator is seeded anew in each call, so equal arguments give equal samples and a failure
// can be repeated. The channels draw from it one after the other and so carry different noise,
// which makes swapped channels show.
juce::AudioBuffer<float> noisyTone (int channels, int length)
{
    auto buffer = testaudio::sine (channels, length, 44100.0, 431.0, 0.6f);
    std::mt19937 random (23);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.addSample (c, i, dist (random));
    return buffer;
}
}

// Block by block, in any block lengths, every channel gets exactly the noise the whole-track
// dither adds, the triangular noise's value carried from one channel into the next included.
TEST (DitherNoise, BlocksGiveTheWholeTrackNoise)
{
    struct Case { DitherType type; int bits, channels, length, block; };
    // Lengths that the block does not divide leave a short last block: 5000 samples in blocks of
    // 777 end with one of 338. The last two extremes are a block as long as the track and a block
    // of a single sample.
    const Case cases[] = { { DitherType::rectangular, 16, 2, 5000, 777 }, { DitherType::triangular, 16, 2, 6001, 1000 },
                           { DitherType::triangular, 24, 3, 4000, 4000 }, { DitherType::powR2, 16, 2, 7000, 333 },
                           { DitherType::powR2, 24, 1, 3000, 1 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE ("dither " + std::to_string ((int) k.type) + ", " + std::to_string (k.channels) + " channels");
        const auto track = noisyTone (k.channels, k.length);
        juce::AudioBuffer<float> whole (track);
        AudioExportWriter::addDither (whole, k.bits, k.type, 44100.0);

        juce::AudioBuffer<float> blocks (track);
        // In block order channel 1 begins before channel 0 is finished, although a value carries
        // over between channels, so the object is given the channel count and the track's length
        // before the first block.
        DitherNoise noise (k.bits, k.type, 44100.0, k.channels, k.length);
        ASSERT_TRUE (noise.isActive());
        // Channels in turn within each block, as a writer interleaves them.
        for (int start = 0; start < k.length; start += k.block)
            for (int c = 0; c < k.channels; ++c)
                noise.add (c, blocks.getWritePointer (c, start), std::min (k.block, k.length - start));

        // Counted instead of checked one by one, so a wrong block gives one failure and not
        // thousands.
        int mismatches = 0;
        for (int c = 0; c < k.channels; ++c)
            for (int i = 0; i < k.length; ++i)
                mismatches += blocks.getSample (c, i) != whole.getSample (c, i);
        EXPECT_EQ (mismatches, 0);
    }
    // Either reason is enough for no noise: a word length of 32 bits with a dither chosen, or 16
    // bits with none.
    EXPECT_FALSE (DitherNoise (32, DitherType::triangular, 44100.0, 2, 100).isActive());
    EXPECT_FALSE (DitherNoise (16, DitherType::none, 44100.0, 2, 100).isActive());
}

// What the stream reports as written is what the program reads back from the file, for every
// word length and both containers; nothing is left beside the file, and the blocks are untouched.
TEST (ExportStream, ReportsTheSamplesTheFileReadsBackAs)
{
    struct Case { const char* extension; int bits; DitherType dither; };
    const Case cases[] = { { "wav", 16, DitherType::triangular }, { "wav", 24, DitherType::powR2 }, { "wav", 32, DitherType::none },
                           { "aiff", 16, DitherType::rectangular }, { "aiff", 24, DitherType::none } };
    TempFolder folder;
    const int length = 20000, block = 3000;
    const auto track = noisyTone (2, length);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.extension) + " " + juce::String (k.bits) + " bits");
        const auto target = folder.file ("out" + juce::String (k.bits) + "." + k.extension);
        ExportSettings settings;
        settings.bitDepth = k.bits;
        settings.extension = k.extension;
        settings.dither = k.dither;

        // The stream gets a copy, so comparing it with track afterwards shows whether a write
        // changed its input.
        juce::AudioBuffer<float> input (track), reported (2, length);
        {
            // The stream lives in a block of its own: its destructor has run before the folder is
            // counted, so anything it kept beside the target while writing must be gone by then.
            ExportStream stream (target, settings, 44100.0, 2, length);
            ASSERT_TRUE (stream.getError().isEmpty()) << stream.getError();
            for (int start = 0; start < length; start += block)
            {
                // Six blocks of 3000 leave 2000 samples for the seventh.
                const int n = std::min (block, length - start);
                const float* in[2] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
                float* out[2] = { reported.getWritePointer (0, start), reported.getWritePointer (1, start) };
                ASSERT_TRUE (stream.write (in, n, out));
            }
            EXPECT_FALSE (target.existsAsFile()) << "the target appears only when complete";
            ASSERT_TRUE (stream.commit()) << stream.getError();
        }
        EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

        IProcessor readBack;
        readBack.loadFile (target.getFullPathName());
        // A shorter result ends the test here, because the loop below would read past its buffer.
        ASSERT_EQ (readBack.numSamples, length);
        int mismatches = 0, changed = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                mismatches += readBack.sourceBuffer->getSample (c, i) != reported.getSample (c, i);
                changed += input.getSample (c, i) != track.getSample (c, i);
            }
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (changed, 0);
        // The folder serves all cases, and the next one again expects to count a single file.
        target.deleteFile();
    }
}

// Destroyed without a commit (a run that failed or stopped half way) it leaves nothing.
TEST (ExportStream, WithoutACommitLeavesNoFile)
{
    TempFolder folder;
    const auto target = folder.file ("never.wav");
    const auto track = noisyTone (2, 1000);
    {
        // Announced with 1000 samples, the stream gets 500 and is dropped. The write goes without
        // an output array, so reporting is optional.
        ExportStream stream (target, ExportSettings(), 44100.0, 2, 1000);
        ASSERT_TRUE (stream.write (track.getArrayOfReadPointers(), 500));
    }
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 0);
    // This count takes in hidden files, so a partial file under a hidden name fails here even if
    // the count above passes.
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

// Samples on, just beside and between half steps round half away from zero, as std::round
// does, at every position of a block; beyond full scale they clip; not-a-number and infinity
// become silence.
TEST (ExportStream, RoundsToTheNearestStepAwayFromZeroOnTies)
{
    TempFolder temp;
    for (int bits : { 16, 24 })
    {
        // One step is 1 / scale: 1 / 32768 for 16 bits and 1 / 8388608 for 24.
        const double scale = std::pow (2.0, bits - 1);
        std::vector<float> x;
        for (double k : { 0.0, 1.0, 2.0, 7.0, 100.0, scale / 2.0, scale - 2.0, scale - 1.0 })
            for (double sign : { 1.0, -1.0 })
                for (double offset : { 0.5, 0.25, 0.75 })
                {
                    // With k = 2, offset 0.5 and 16 bits this is 2.5 / 32768, which must become
                    // step 3, or -3 with the negative sign; its neighbour towards zero must become
                    // 2.
                    const float tie = (float) (sign * (k + offset) / scale);
                    // Aiming at twice the tie moves the third value away from zero for both signs.
                    x.insert (x.end(), { tie, std::nextafter (tie, 0.0f), std::nextafter (tie, 2.0f * tie) });
                }
        const float inf = std::numeric_limits<float>::infinity();
        // 3.0e38 is finite and must clip, though its product with scale overflows a float to
        // infinity, which would count as silence. 4.0e9 does not fit a 32-bit integer even before
        // scaling.
        x.insert (x.end(), { -0.0f, 1.0e-30f, -1.0e-30f, 1.0f, -1.0f, 1.5f, -1.5f, 4.0e9f, -4.0e9f, 3.0e38f, -3.0e38f, inf, -inf,
                             std::nanf ("") });

        ExportSettings s;
        s.bitDepth = bits;
        s.extension = "wav";
        ExportStream stream (temp.file ("ties" + juce::String (bits) + ".wav"), s, 44100.0, 1, (juce::int64) x.size());
        std::vector<float> read (x.size());
        // The values come in groups of three, and 3 and 7 share no factor, so the exact ties
        // wander through all seven positions of a block.
        for (size_t from = 0; from < x.size(); from += 7)
        {
            const int n = (int) std::min<size_t> (7, x.size() - from);
            const float* in[1] = { x.data() + from };
            float* out[1] = { read.data() + from };
            ASSERT_TRUE (stream.write (in, n, out));
        }
        ASSERT_TRUE (stream.commit());
        for (size_t i = 0; i < x.size(); ++i)
        {
            // At 16 bits 1.0 scales to 32768, one above the top step, and reads back as 32767 /
            // 32768, while -1.0 has the step -32768 to itself.
            const double step = std::isfinite (x[i]) ? juce::jlimit (-scale, scale - 1.0, std::round ((double) x[i] * scale)) : 0.0;
            ASSERT_EQ (read[i], (float) (step / scale)) << bits << " bits, sample " << i << " = " << x[i];
        }
    }
}
