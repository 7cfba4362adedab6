#include "dsp/AudioAnalysis.h"
#include "dsp/IntegratedLoudness.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

using namespace processortest;

namespace
{
constexpr double rate = 44100.0;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

// Twelve seconds of a band: kick, bass, a chord and hats, with a quieter bridge.
juce::AudioBuffer<float> music()
{
    const int length = (int) (12.0 * rate);
    juce::AudioBuffer<float> b (2, length);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double bassNotes[] = { 55.0, 65.4, 49.0, 73.4 };
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod (t, 0.5);
        const double section = (t > 2.0 && t < 4.0) ? 0.35 : 1.0;
        const double kick = 0.6 * std::exp (-beat * 18.0) * std::sin (twoPi * 55.0 * beat * (1.0 + std::exp (-beat * 40.0)));
        const double bass = 0.25 * std::sin (twoPi * bassNotes[(int) (t / 2.0) % 4] * t);
        const double chord = 0.08 * (std::sin (twoPi * 261.6 * t) + std::sin (twoPi * 329.6 * t) + std::sin (twoPi * 392.0 * t));
        const double hat = 0.12 * std::exp (-std::fmod (t, 0.25) * 60.0) * noise (random);
        const double left = section * (kick + bass + chord + hat);
        const double right = section * (kick + bass + 0.9 * chord - hat);
        b.setSample (0, i, (float) left);
        b.setSample (1, i, (float) right);
    }
    return b;
}

// Twelve seconds of a soft solo instrument: decaying notes far below full scale, one louder phrase.
juce::AudioBuffer<float> quietDynamic()
{
    const int length = (int) (12.0 * rate);
    juce::AudioBuffer<float> b (2, length);
    const double notes[] = { 220.0, 246.9, 277.2, 329.6, 293.7, 261.6 };
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const int n = (int) (t / 0.75);
        const double since = t - n * 0.75;
        const double level = (t > 8.0 && t < 10.0) ? 0.12 : 0.02;
        const double f = notes[n % 6];
        const double v = level * std::exp (-since * 3.0)
                         * (std::sin (twoPi * f * t) + 0.4 * std::sin (twoPi * 2.0 * f * t) + 0.2 * std::sin (twoPi * 3.0 * f * t));
        b.setSample (0, i, (float) v);
        b.setSample (1, i, (float) (0.8 * v));
    }
    return b;
}

// A processor loaded from a WAV file, as the program loads one.
std::shared_ptr<ProcessorTypeI> loaded (const juce::AudioBuffer<float>& audio)
{
    testaudio::TempFolder folder;
    const auto file = folder.file ("track.wav");
    EXPECT_TRUE (testaudio::writeAudio (file, audio, rate, 24));
    auto p = std::make_shared<ProcessorTypeI>();
    p->loadFile (file.getFullPathName());
    EXPECT_FALSE (p->hasLoadFailed());
    p->processedSampleRate = 0.0;
    return p;
}

struct TargetRun
{
    std::shared_ptr<ProcessorTypeI> processor;
    float masterLufs, samplePeakDb, truePeakDb;
};

// loudnessDb: the loudness knob's drive, which a target replaces.
TargetRun runWithTarget (const juce::AudioBuffer<float>& audio, std::optional<float> target, float ceilingDb, bool truePeak,
                         float loudnessDb = 0.0f)
{
    auto controls = quickWinControls();
    controls[loudnessSlot] = loudnessDb / 8.0f;
    controls[qualitySlot] = 0.0f; // short filters: the search's behaviour does not depend on them
    controls[ceilingSlot] = ceilingDb;
    controls[truePeakSlot] = truePeak ? 1.0f : 0.0f;
    ControlTableScope scope (controls);
    controlTable.setLoudnessTarget (target);
    auto p = loaded (audio);
    p->process();
    controlTable.setLoudnessTarget (std::nullopt);

    const auto a = AudioAnalysis::measure (*p->processedBuffer, rate);
    return { p, a.integratedLufs, a.samplePeakDb, a.truePeakDb };
}

struct TargetCase
{
    const char* signal;
    float target;
    bool truePeak;
};

void PrintTo (const TargetCase& c, std::ostream* os) { *os << c.signal << " to " << c.target << (c.truePeak ? " dBTP" : ""); }

class ProcessorLoudnessTarget : public ::testing::TestWithParam<TargetCase> {};
}

// The master's integrated loudness lands within 0.2 LU of the target, the ceiling holds, the
// run reports what it reached, and the search stays within its renders.
TEST_P (ProcessorLoudnessTarget, LandsOnTheTargetUnderTheCeiling)
{
    const auto& c = GetParam();
    const float ceiling = -1.0f;
    const auto run = runWithTarget (std::string (c.signal) == "music" ? music() : quietDynamic(), c.target, ceiling, c.truePeak);
    const auto& figures = run.processor->runLoudness;

    EXPECT_NEAR (run.masterLufs, c.target, LoudnessTargetSearch::toleranceLu);
    EXPECT_LE (c.truePeak ? run.truePeakDb : run.samplePeakDb, ceiling + (c.truePeak ? 0.1f : 1.0e-4f));
    EXPECT_TRUE (figures.targetReached.load());
    EXPECT_FLOAT_EQ (figures.masterLufs.load(), run.masterLufs);
    EXPECT_FLOAT_EQ (figures.targetLufs.load(), c.target);
    EXPECT_GE (figures.renders.load(), 1);
    EXPECT_LE (figures.renders.load(), LoudnessTargetSearch::maximumRenders);
}

INSTANTIATE_TEST_SUITE_P (Table, ProcessorLoudnessTarget, ::testing::Values (
    TargetCase { "music", -23.0f, false }, TargetCase { "music", -16.0f, false },
    TargetCase { "music", -14.0f, false }, TargetCase { "music", -9.0f, false },
    TargetCase { "music", -14.0f, true },
    TargetCase { "quiet", -23.0f, false }, TargetCase { "quiet", -16.0f, false },
    TargetCase { "quiet", -14.0f, false }, TargetCase { "quiet", -9.0f, false }));

// Loud as -6 LUFS with peaks at -6 dBFS is out of reach: the ceiling wins, the peak sits on it,
// and the run says how far it got.
TEST (ProcessorLoudnessTargetShortfall, KeepsTheCeilingAndReportsTheDistance)
{
    const auto run = runWithTarget (music(), -6.0f, -6.0f, false);
    const auto& figures = run.processor->runLoudness;

    EXPECT_NEAR (run.samplePeakDb, -6.0f, 0.01f);
    EXPECT_LT (run.masterLufs, -6.0f - LoudnessTargetSearch::toleranceLu);
    EXPECT_FALSE (figures.targetReached.load());
    EXPECT_FLOAT_EQ (figures.masterLufs.load(), run.masterLufs);
    EXPECT_EQ (LoudnessTargetSearch::shortfallText (figures.targetLufs.load(), figures.ceilingDb.load(), figures.truePeak.load(),
                                                    figures.masterLufs.load()),
               "-6 LUFS not reachable under -6.0 dBFS: reached " + juce::String (run.masterLufs, 1).toStdString() + " LUFS");
}

// Without a target nothing of the search runs: one render, and the region's peak on the ceiling.
TEST (ProcessorLoudnessTargetOff, OneRenderAndThePeakOnTheCeiling)
{
    const auto run = runWithTarget (music(), std::nullopt, -1.0f, false);
    EXPECT_EQ (run.processor->runLoudness.renders.load(), 1);
    EXPECT_FALSE (run.processor->runLoudness.hadTarget());
    EXPECT_NEAR (run.samplePeakDb, -1.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (run.processor->runLoudness.masterLufs.load(), run.masterLufs);
}

// Both sides of A/B are measured over the same region: the source as it plays, the master.
TEST (ProcessorLoudnessTargetOff, MeasuresSourceAndMasterOverTheProcessedRegion)
{
    auto controls = quickWinControls();
    controls[qualitySlot] = 0.0f;
    ControlTableScope scope (controls);
    const auto audio = music();
    auto p = loaded (audio);
    p->setSelectionUsed (true);
    p->setSelectionRange (0.5, 1.0);
    p->process();

    const int half = audio.getNumSamples() / 2;
    EXPECT_NEAR (p->runLoudness.sourceLufs.load(), DSP::integratedLoudness (*p->sourceBuffer, half, half, rate), 0.05f);
    // The quiet bridge lies in the first half only: the whole track would read quieter.
    EXPECT_GT (p->runLoudness.sourceLufs.load(), DSP::integratedLoudness (*p->sourceBuffer, 0, 2 * half, rate) + 0.1f);
    EXPECT_NEAR (p->runLoudness.masterLufs.load(), DSP::integratedLoudness (*p->processedBuffer, half, half, rate), 0.01f);
}

namespace
{
struct DriveCase
{
    const char* signal;
    float target;
    bool truePeak;
};

void PrintTo (const DriveCase& c, std::ostream* os) { *os << c.signal << " to " << c.target << (c.truePeak ? " dBTP" : ""); }

class ProcessorLoudnessTargetDrive : public ::testing::TestWithParam<DriveCase> {};

// The system's temporary folder, where a run keeps a render's work while a target's renders
// replay it, as a folder of the test's own for its lifetime (tests running beside it keep theirs
// in theirs).
struct OwnTemporaryFolder
{
    testaudio::TempFolder folder;
    const char* before = std::getenv ("TMPDIR");
    const std::string saved = before != nullptr ? before : "";

    OwnTemporaryFolder() { setenv ("TMPDIR", folder.folder.getFullPathName().toRawUTF8(), 1); }
    ~OwnTemporaryFolder()
    {
        if (before != nullptr)
            setenv ("TMPDIR", saved.c_str(), 1);
        else
            unsetenv ("TMPDIR");
    }
    int keptFiles() const { return folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*.front"); }
};
}

// A target above the undriven master is met with the least drive that reaches it: the
// master's (true) peak sits on the ceiling, and the loudness knob one decibel lower, which puts
// the peak on the ceiling too, falls short of the target.
TEST_P (ProcessorLoudnessTargetDrive, TakesTheLeastDriveWithThePeakOnTheCeiling)
{
    const auto& c = GetParam();
    const float ceiling = -1.0f;
    const auto audio = std::string (c.signal) == "music" ? music() : quietDynamic();
    const OwnTemporaryFolder temporary;
    const auto run = runWithTarget (audio, c.target, ceiling, c.truePeak);
    const auto& figures = run.processor->runLoudness;
    const float drive = figures.driveDb.load();
    // The later renders replayed the first's work, and its file went with the run.
    EXPECT_GE (figures.renders.load(), 2);
    EXPECT_EQ (temporary.keptFiles(), 0);

    EXPECT_TRUE (figures.targetReached.load());
    EXPECT_NEAR (run.masterLufs, c.target, LoudnessTargetSearch::toleranceLu);
    EXPECT_LE (figures.renders.load(), LoudnessTargetSearch::maximumRenders);
    // The knob's range holds the comparison below.
    ASSERT_GE (drive, 1.0f);
    ASSERT_LE (drive, 9.0f);
    const float peakDb = c.truePeak ? run.truePeakDb : run.samplePeakDb;
    // The meter's true peak may read a little off the run's detector, as in the table above.
    const float meterSlack = c.truePeak ? 0.1f : 1.0e-4f;
    EXPECT_GE (peakDb, ceiling - (float) LoudnessTargetSearch::peakSlackDb - meterSlack);
    EXPECT_LE (peakDb, ceiling + meterSlack);

    const auto less = runWithTarget (audio, std::nullopt, ceiling, c.truePeak, drive - 1.0f);
    EXPECT_LT (less.masterLufs, c.target - LoudnessTargetSearch::toleranceLu) << "drive " << drive;
}

INSTANTIATE_TEST_SUITE_P (Table, ProcessorLoudnessTargetDrive, ::testing::Values (
    DriveCase { "music", -12.0f, false }, DriveCase { "music", -11.0f, false }, DriveCase { "music", -12.0f, true },
    DriveCase { "quiet", -14.0f, false }, DriveCase { "quiet", -13.0f, false }));
