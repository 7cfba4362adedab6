#include "cli/RenderCommand.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sstream>

using testaudio::TempFolder;

namespace
{
juce::AudioBuffer<float> readBack (const juce::File& file, double* rate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return b;
}

// The lag (in samples of b) at which b best matches a over [from, to) of a: 0 when b lines up.
int bestLag (const float* a, const float* b, int length, int from, int to, int most)
{
    int best = 0;
    double bestScore = -1.0e300;
    for (int lag = -most; lag <= most; ++lag)
    {
        double score = 0.0;
        for (int i = std::max (from, -lag); i < std::min (to, length - lag); ++i)
            score += (double) a[i] * b[i + lag];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}
}

// Sample k of the source is sample k of the master, at every quality and in every kind of run,
// and the master keeps the source's last samples.
TEST (RenderAlignment, MasterLinesUpWithItsSourceToTheEnd)
{
    TempFolder temp;
    const double rate = 44100.0;
    const int length = 2 * 44100;
    const auto song = temp.file ("song.wav");
    // Music with noise through it, so that no stretch of it looks like a shifted copy of itself.
    auto music = testaudio::drumsAndChord (length, rate, 9);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            music.setSample (c, i, music.getSample (c, i) + 0.15f * (2.0f * random.nextFloat() - 1.0f));
    ASSERT_TRUE (testaudio::writeAudio (song, music, rate, 24));
    // The same source at 48 kHz by sox's linear-phase converter, for the run at that rate.
    const auto song48 = temp.file ("song48.wav");
    ASSERT_EQ (std::system (("sox '" + song.getFullPathName().toStdString() + "' -b 24 '"
                             + song48.getFullPathName().toStdString() + "' rate -v 48000").c_str()),
               0);

    const struct
    {
        std::vector<std::string> args;
        bool at48k;
        double from, to; // the region, in seconds
    } cases[] = {
        { { "--set", "quality=0" }, false, 0.0, 2.0 },
        { {}, false, 0.0, 2.0 },
        { { "--set", "quality=1" }, false, 0.0, 2.0 },
        { { "--set", "quality=1.25" }, false, 0.0, 2.0 },
        { { "--set", "truePeak=1" }, false, 0.0, 2.0 },
        { { "--target-lufs", "-12" }, false, 0.0, 2.0 },
        { { "--selection", "0.5:1.5" }, false, 0.5, 1.5 },
        { { "--reference", "--set", "quality=0" }, false, 0.0, 2.0 },
        { { "--preview" }, false, 0.0, 2.0 },
        { { "--rate", "48000" }, true, 0.0, 2.0 },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto out = temp.file ("m" + juce::String (index++) + ".wav");
        std::vector<std::string> args { song.getFullPathName().toStdString(), "-o", out.getFullPathName().toStdString(),
                                        "--quiet", "--bits", "32" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        std::ostringstream o, e;
        ASSERT_EQ (runRenderCommand (args, o, e, false), 0) << e.str();
        double masterRate = 0.0;
        const auto master = readBack (out, &masterRate);
        const auto source = readBack (c.at48k ? song48 : song);
        const std::string what = c.args.empty() ? std::string ("default") : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        ASSERT_EQ (master.getNumSamples(), source.getNumSamples()) << what;
        const int n = source.getNumSamples();
        const int from = (int) (c.from * masterRate), to = std::min (n, (int) (c.to * masterRate));
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (bestLag (source.getReadPointer (ch), master.getReadPointer (ch), n, from, to, 700), 0)
                << what << ", channel " << ch;
            // The last 50 ms: present, and in their place.
            EXPECT_EQ (bestLag (source.getReadPointer (ch), master.getReadPointer (ch), n, to - (int) (0.05 * masterRate), to, 700), 0)
                << what << ", the end of channel " << ch;
        }
        const auto tail = master.getMagnitude (to - 200, 200);
        EXPECT_GT (tail, 0.01f) << what << ": the last 200 samples of the region are silent";
    }
}
