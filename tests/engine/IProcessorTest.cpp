#include "engine/IProcessor.h"
#include "AllocationCounter.h"
#include "support/HandMadeAudio.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testaudio::TempFolder;

namespace
{
struct CountingListener : ProcessorListener
{
    void processorStateChanged() override { ++calls; }
    int calls = 0;
};
}

TEST (IProcessorNames, SplitPathTable)
{
    struct Case
    {
        const char* path;
        const char* fileName;
        const char* folderPath;
        const char* extension;
        const char* baseName;
    };
    const Case cases[] = {
        { "/music/song.final.wav", "song.final.wav", "/music/", ".wav", "song.final" },
        { "/music/noext", "noext", "/music/", "", "noext" },
        { "/a.b/c", "c", "/a.b/", "", "c" },
        { "/music/.hidden", ".hidden", "/music/", ".hidden", ".hidden" },
        { "song.aiff", "song.aiff", "", ".aiff", "song" },
    };
    for (const auto& c : cases)
    {
        const auto f = IProcessor::splitPath (c.path);
        EXPECT_EQ (f.fileName, c.fileName) << c.path;
        EXPECT_EQ (f.filePath, c.path) << c.path;
        EXPECT_EQ (f.folderPath, c.folderPath) << c.path;
        EXPECT_EQ (f.fileExtension, c.extension) << c.path;
        EXPECT_EQ (f.baseName, c.baseName) << c.path;
    }
}

TEST (IProcessorLevel, NearPeakLevelAndSilence)
{
    juce::AudioBuffer<float> silent (2, 1000);
    silent.clear();
    EXPECT_FLOAT_EQ (IProcessor::findNearPeakLevel (silent, 0.00015f), 1.0f / 400.0f);

    // 100000 samples at 0.5 and 10 at 0.9: the ten fit under the limit of 15, so the level
    // ends one bin above 0.5.
    juce::AudioBuffer<float> mostly (1, 100010);
    for (int i = 0; i < 100010; ++i)
        mostly.setSample (0, i, i < 10 ? -0.9f : 0.5f);
    EXPECT_FLOAT_EQ (IProcessor::findNearPeakLevel (mostly, 0.00015f), 201.0f / 400.0f);

    // Magnitudes of 2 and more, infinities and NaN count in the top bin; when that bin alone
    // is over the limit the level is the histogram's ceiling, never 0.
    juce::AudioBuffer<float> wild (1, 100);
    for (int i = 0; i < 100; ++i)
        wild.setSample (0, i, i % 3 == 0 ? 5.0f : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : std::nanf ("")));
    EXPECT_EQ (IProcessor::findNearPeakLevel (wild, 0.00015f), 2.0f);
}

struct FormatCase
{
    const char* name;
    int channels;
    double rate;
    int bits;
    float amplitude;
    float tolerance;
};

class IProcessorFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P (IProcessorFormats, DecodesAtTheFilesOwnRate)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto file = temp.file (c.name);
    const int length = 4800;
    const auto written = testaudio::sine (c.channels, length, c.rate, 1000.0, c.amplitude);
    ASSERT_TRUE (testaudio::writeAudio (file, written, c.rate, c.bits));

    auto processor = std::make_shared<IProcessor>();
    CountingListener listener;
    processor->listener = &listener;
    processor->loadFile (file.getFullPathName());

    EXPECT_EQ (processor->state.load(), loadedState);
    EXPECT_FALSE (processor->hasLoadFailed());
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (processor->numChannels, c.channels);
    EXPECT_EQ (processor->numSamples, length);
    EXPECT_EQ (processor->sourceSampleRate, c.rate);
    ASSERT_EQ (processor->sourceBuffer->getNumChannels(), c.channels);
    ASSERT_EQ (processor->sourceBuffer->getNumSamples(), length);
    float maxError = 0.0f;
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
            maxError = std::max (maxError, std::abs (processor->sourceBuffer->getSample (ch, i) - written.getSample (ch, i)));
    EXPECT_LE (maxError, c.tolerance);
    EXPECT_EQ (processor->fileName, c.name);
    EXPECT_EQ (processor->folderPath, temp.folder.getFullPathName() + "/");
    EXPECT_GT (processor->nearPeakLevel.load(), 0.0f);
    EXPECT_FLOAT_EQ (processor->normaliseGain.load(), processor->targetPeak / processor->nearPeakLevel.load());
}

INSTANTIATE_TEST_SUITE_P (
    Files, IProcessorFormats,
    ::testing::Values (FormatCase { "stereo16.wav", 2, 44100.0, 16, 0.8f, 1.0f / 32000.0f },
                       FormatCase { "mono16.wav", 1, 22050.0, 16, 0.5f, 1.0f / 32000.0f },
                       FormatCase { "hires24.wav", 2, 96000.0, 24, 0.9f, 1.0e-6f },
                       FormatCase { "six.wav", 6, 48000.0, 16, 0.7f, 1.0f / 32000.0f },
                       FormatCase { "float.wav", 2, 44100.0, 32, 2.5f, 0.0f },
                       FormatCase { "song.aiff", 2, 48000.0, 24, 0.9f, 1.0e-6f },
                       FormatCase { "mono.aif", 1, 44100.0, 16, 0.5f, 1.0f / 32000.0f },
                       FormatCase { "song.flac", 2, 44100.0, 16, 0.8f, 1.0f / 32000.0f },
                       FormatCase { "hires.flac", 2, 96000.0, 24, 0.8f, 1.0e-6f }),
    [] (const auto& info) { return juce::File::createLegalFileName (info.param.name).replaceCharacter ('.', '_').toStdString(); });

TEST (IProcessorLoad, DecodesTheMp3Fixture)
{
    auto processor = std::make_shared<IProcessor>();
    const juce::File mp3 (juce::String (TAMBERLO_SOURCE_DIR) + "/tests/fixtures/tone440.mp3");
    processor->loadFile (mp3.getFullPathName());
    ASSERT_EQ (processor->state.load(), loadedState);
    EXPECT_EQ (processor->numChannels, 2);
    EXPECT_EQ (processor->sourceSampleRate, 44100.0);
    // Half a second exactly: the encoder's delay and padding, which its LAME header gives, are out.
    EXPECT_EQ (processor->numSamples, 22050);
    const auto& b = *processor->sourceBuffer;
    EXPECT_NEAR (testaudio::measureFrequency (b.getReadPointer (0) + 2000, 15000, 44100.0), 440.0, 2.0);
    EXPECT_NEAR (b.getMagnitude (0, b.getNumSamples()), 0.088f, 0.01f); // ffmpeg's tone peaks at -21 dBFS
}

// A failed load keeps the track, the names and the gain of the previous one and says why.
TEST (IProcessorLoad, FailedLoadsKeepThePreviousTrack)
{
    TempFolder temp;
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (testaudio::writeAudio (good, testaudio::sine (2, 1000, 44100.0, 440.0, 0.5f), 44100.0, 16));

    const auto empty = temp.file ("empty.wav");
    ASSERT_TRUE (testaudio::writeAudio (empty, juce::AudioBuffer<float> (2, 0), 44100.0, 16));
    const auto text = temp.file ("notes.wav");
    text.replaceWithText ("this is not audio at all, only text pretending to be a wave file");
    const auto missing = temp.file ("missing.wav");

    for (const auto& bad : { empty, text, missing })
    {
        auto processor = std::make_shared<IProcessor>();
        processor->loadFile (good.getFullPathName());
        ASSERT_EQ (processor->state.load(), loadedState);
        const auto buffer = processor->sourceBuffer;
        const float gain = processor->normaliseGain.load();
        processor->hasStateChanged();

        processor->loadFile (bad.getFullPathName());
        EXPECT_TRUE (processor->hasLoadFailed()) << bad.getFileName();
        EXPECT_FALSE (processor->hasLoadFailed());
        EXPECT_TRUE (processor->getLoadError().isNotEmpty());
        EXPECT_EQ (processor->state.load(), loadedState);
        EXPECT_EQ (processor->sourceBuffer, buffer);
        EXPECT_EQ (processor->fileName, "good.wav");
        EXPECT_EQ (processor->numSamples, 1000);
        EXPECT_EQ (processor->normaliseGain.load(), gain);
        EXPECT_TRUE (std::isfinite (processor->normaliseGain.load()));
    }

    // Failing before anything was loaded leaves the processor empty.
    auto fresh = std::make_shared<IProcessor>();
    fresh->loadFile (text.getFullPathName());
    EXPECT_EQ (fresh->state.load(), emptyState);
    EXPECT_TRUE (fresh->hasLoadFailed());
    EXPECT_EQ (fresh->sourceBuffer->getNumSamples(), 0);
}

TEST (IProcessorLoad, TruncatedWavLoadsWhatIsThere)
{
    TempFolder temp;
    const auto whole = temp.file ("whole.wav");
    const auto written = testaudio::sine (2, 10000, 44100.0, 440.0, 0.5f);
    ASSERT_TRUE (testaudio::writeAudio (whole, written, 44100.0, 16));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto cut = temp.file ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    auto processor = std::make_shared<IProcessor>();
    processor->loadFile (cut.getFullPathName());
    ASSERT_EQ (processor->state.load(), loadedState);
    EXPECT_LT (processor->numSamples, 5100);
    EXPECT_GT (processor->numSamples, 4900);
    for (int i = 0; i < 4900; ++i)
        ASSERT_NEAR (processor->sourceBuffer->getSample (1, i), written.getSample (1, i), 1.0e-4f);
}

TEST (IProcessorLoad, SilentFileGetsTheDocumentedGain)
{
    TempFolder temp;
    const auto file = temp.file ("silent.wav");
    juce::AudioBuffer<float> zeros (2, 2000);
    zeros.clear();
    ASSERT_TRUE (testaudio::writeAudio (file, zeros, 44100.0, 16));
    auto processor = std::make_shared<IProcessor>();
    processor->loadFile (file.getFullPathName());
    EXPECT_FLOAT_EQ (processor->nearPeakLevel.load(), 0.0025f);
    EXPECT_FLOAT_EQ (processor->normaliseGain.load(), 368.0f);
}

TEST (IProcessorLoad, StateAndProgressPolling)
{
    // Steps as a run makes them.
    struct Stepping : IProcessor
    {
        using IProcessor::progressStepped;
    } processor;
    EXPECT_FALSE (processor.hasStateChanged());
    processor.state = processingState;
    EXPECT_TRUE (processor.hasStateChanged());
    EXPECT_FALSE (processor.hasStateChanged());
    for (int i = 0; i < 3; ++i)
        processor.progressStepped();
    EXPECT_TRUE (processor.hasProgressChanged());
    EXPECT_FALSE (processor.hasProgressChanged());
    processor.setStatusText ("Finalising");
    EXPECT_EQ (processor.getStatusText(), "Finalising");
}

// MPEG-2 (22.05 kHz) and MPEG-2.5 (8 kHz) Layer III: frames of 576 samples, a second each.
TEST (IProcessorLoad, DecodesLowRateMp3)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
    };
    for (const auto& c : { Case { "tone440-22k.mp3", 22050.0, 2 }, Case { "tone440-8k.mp3", 8000.0, 1 } })
    {
        auto processor = std::make_shared<IProcessor>();
        processor->loadFile (juce::String (TAMBERLO_SOURCE_DIR) + "/tests/fixtures/" + c.name);
        ASSERT_FALSE (processor->hasLoadFailed()) << c.name << ": " << processor->getLoadError();
        EXPECT_EQ (processor->sourceSampleRate, c.rate) << c.name;
        EXPECT_EQ (processor->numChannels, c.channels) << c.name;
        // One second plus the encoder's delay and padding (these files have no LAME header to
        // say how much), at most two frames.
        EXPECT_NEAR (processor->numSamples, c.rate, 2 * 576 + 600) << c.name;
        const auto& b = *processor->sourceBuffer;
        const int middle = (int) c.rate / 2;
        EXPECT_NEAR (testaudio::measureFrequency (b.getReadPointer (0) + 1200, middle, c.rate), 440.0, 4.0) << c.name;
        EXPECT_GT (b.getMagnitude (0, middle, 1000), 0.05f) << c.name;
    }
}

// Damaged and hostile files: each is refused with a reason or read for what it really holds,
// and nothing it claims is reserved.
TEST (IProcessorLoad, HostileFilesAreRefusedOrReadForWhatTheyHold)
{
    TempFolder temp;
    const auto source = temp.file ("source.flac");
    const auto tone = testaudio::sine (2, 4096, 44100.0, 440.0, 0.5f);
    ASSERT_TRUE (testaudio::writeAudio (source, tone, 44100.0, 16));
    juce::MemoryBlock flac;
    ASSERT_TRUE (source.loadFileAsData (flac));
    auto patched = [&] (const juce::String& name, std::initializer_list<std::pair<int, int>> changes)
    {
        auto copy = flac;
        for (auto [offset, value] : changes)
            static_cast<unsigned char*> (copy.getData())[offset] = (unsigned char) value;
        const auto f = temp.file (name);
        f.replaceWithData (copy.getData(), copy.getSize());
        return f;
    };
    // STREAMINFO: its length at bytes 5..7, the sample count in the low nibble of byte 21 and bytes 22..25.
    const auto badInfoLength = patched ("info-length.flac", { { 6, 0xff }, { 7, 0xff } });
    const auto claimsBillions = patched ("claims.flac", { { 21, (flac[21] & 0xf0) }, { 22, 0x80 }, { 23, 0 }, { 24, 0 }, { 25, 0 } });

    const auto written = [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto f = temp.file (name);
        bytes.isEmpty() ? (void) f.create() : (void) f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    };
    using namespace handmade;
    const auto manyChannels = written ("channels.wav", wav ({ { "fmt ", wavFormat (1, 5000, 44100, 10000, 16) }, { "data", zeros (4000) } }));
    const auto fourBit = written ("four.wav", wav ({ { "fmt ", wavFormat (1, 1, 44100, 0, 4) }, { "data", zeros (64) } }));
    const auto hugeCue = written ("cue.wav", wav ({ { "fmt ", wavFormat (1, 2, 44100, 4, 16) }, { "cue ", {}, 0x7fffffff } }));
    const auto empty = written ("empty.mp3", {});
    const auto fifo = temp.file ("fifo.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File file;
        const char* reason; // a word of the message
    };
    for (const auto& c : { Case { badInfoLength, "wrong length" }, Case { manyChannels, "5000 channels" },
                           Case { fourBit, "frame size (0 bytes for 1 channel)" }, Case { hugeCue, "no audio data" }, Case { empty, "empty" },
                           Case { fifo, "not a regular file" }, Case { temp.folder, "not a regular file" } })
    {
        auto processor = std::make_shared<IProcessor>();
        processor->loadFile (c.file.getFullPathName());
        EXPECT_TRUE (processor->hasLoadFailed()) << c.file.getFileName();
        EXPECT_TRUE (processor->getLoadError().contains (c.reason)) << c.file.getFileName() << ": " << processor->getLoadError();
        EXPECT_EQ (processor->state.load(), emptyState);
    }

    // 2^31 samples claimed over a few kilobytes: at most what frames of that size could hold,
    // and the real samples first.
    auto processor = std::make_shared<IProcessor>();
    processor->loadFile (claimsBillions.getFullPathName());
    ASSERT_FALSE (processor->hasLoadFailed()) << processor->getLoadError();
    EXPECT_LE ((juce::int64) processor->numSamples, (flac.getSize() / 10 + 1) * 65535);
    EXPECT_GE (processor->numSamples, 4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR (processor->sourceBuffer->getSample (1, i), tone.getSample (1, i), 1.0f / 16000.0f) << i;
}

// The program keeps a track and its master in memory: a track whose decoded length would not
// leave room for both is refused with the reason before anything of its size is reserved, and
// for an encoded file that length is what its header claims (within what its frames could hold).
TEST (IProcessorLoad, RefusesTracksBeyondTheMemoryBudgetBeforeReservingThem)
{
    TempFolder temp;
    const auto wav = temp.file ("short.wav");
    ASSERT_TRUE (testaudio::writeAudio (wav, testaudio::sine (2, 1000, 44100.0, 440.0, 0.5f), 44100.0, 16));
    const juce::int64 wavCopyBytes = 1000 * 2 * (juce::int64) sizeof (float);

    // A few kilobytes of FLAC whose stream information claims 786432 samples, which frames of
    // that size could hold (a claim beyond that is not believed: see EncodedFileReaderFlac).
    const auto flac = temp.file ("claims.flac");
    ASSERT_TRUE (testaudio::writeAudio (flac, testaudio::sine (2, 4096, 44100.0, 440.0, 0.5f), 44100.0, 16));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    auto* b = static_cast<unsigned char*> (bytes.getData());
    b[21] &= 0xf0;
    b[22] = 0x00;
    b[23] = 0x0c;
    b[24] = b[25] = 0;
    ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_LT (flac.getSize(), 64 * 1024);

    struct Case
    {
        juce::File file;
        juce::int64 budget;
        bool loads;
    };
    for (const auto& c : { Case { wav, 2 * wavCopyBytes, true }, Case { wav, 2 * wavCopyBytes - 1, false },
                           Case { flac, 8 << 20, false } })
    {
        auto processor = std::make_shared<IProcessor>();
        processor->trackMemoryBudget = c.budget;
        allocationcounter::start();
        processor->loadFile (c.file.getFullPathName());
        allocationcounter::stop();
        const auto what = c.file.getFileName() + " in " + juce::String (c.budget) + " bytes";
        if (c.loads)
        {
            ASSERT_FALSE (processor->hasLoadFailed()) << what << ": " << processor->getLoadError();
            EXPECT_EQ (processor->numSamples, 1000) << what;
            continue;
        }
        EXPECT_TRUE (processor->hasLoadFailed()) << what;
        EXPECT_TRUE (processor->getLoadError().contains ("MB of memory")) << what << ": " << processor->getLoadError();
        EXPECT_EQ (processor->state.load(), emptyState) << what;
        EXPECT_EQ (processor->sourceBuffer->getNumSamples(), 0) << what;
        EXPECT_LT (allocationcounter::largest(), (std::size_t) std::min<juce::int64> (c.budget / 2, 1 << 20)) << what;
    }

    // The budget of a real machine is most of its memory.
    const auto machine = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() << 20;
    EXPECT_GT (IProcessor::defaultTrackMemoryBudget(), machine / 2);
    EXPECT_LT (IProcessor::defaultTrackMemoryBudget(), machine);
}
