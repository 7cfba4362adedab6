#include "export/AudioExportWriter.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <random>

#include <sys/resource.h>

using testaudio::TempFolder;

namespace
{
juce::AudioBuffer<float> processedTrack (int channels = 2, int length = 48000)
{
    auto buffer = testaudio::sine (channels, length, 48000.0, 997.0, 0.7f);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> dist (-0.2f, 0.2f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.addSample (c, i, dist (random));
    return buffer;
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    auto reader = open (file);
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

std::string runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    auto output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish (10000);
    return output;
}

ExportSettings settings (int bits, const char* extension, DitherType dither = DitherType::none)
{
    ExportSettings s;
    s.bitDepth = bits;
    s.extension = extension;
    s.dither = dither;
    return s;
}

// The noise the writer adds: what it wrote minus the same track written without dither.
std::vector<float> ditherNoise (const juce::AudioBuffer<float>& track, int bits, DitherType type, int channel)
{
    juce::AudioBuffer<float> with (track), without (track);
    AudioExportWriter::addDither (with, bits, type, 48000.0);
    std::vector<float> noise ((size_t) track.getNumSamples());
    for (int i = 0; i < track.getNumSamples(); ++i)
        noise[(size_t) i] = with.getSample (channel, i) - without.getSample (channel, i);
    return noise;
}
}

struct ContainerCase
{
    const char* extension;
    int bits;
    int channels;
    const char* formatName;
    const char* soxEncoding;
};

class AudioExportContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P (AudioExportContainers, FilesReadBackWithTheirSettings)
{
    const auto c = GetParam();
    TempFolder temp;
    const auto target = temp.file (juce::String ("out.") + c.extension);
    const auto track = processedTrack (c.channels, 12345);
    ASSERT_TRUE (AudioExportWriter::write (track, 48000.0, target, settings (c.bits, c.extension)).ok);

    auto reader = open (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), c.formatName);
    EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
    EXPECT_EQ ((int) reader->numChannels, c.channels);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 12345);

    // An independent reader agrees.
    const auto info = runTool ({ "sox", "--i", target.getFullPathName() });
    ASSERT_FALSE (info.empty()) << "sox is needed (scripts/install-deps installs it)";
    EXPECT_NE (info.find ("Channels       : " + std::to_string (c.channels)), std::string::npos) << info;
    EXPECT_NE (info.find ("Sample Rate    : 48000"), std::string::npos) << info;
    EXPECT_NE (info.find ("= 12345 samples"), std::string::npos) << info;
    EXPECT_NE (info.find (c.soxEncoding), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P (Formats, AudioExportContainers,
                          ::testing::Values (ContainerCase { "wav", 16, 2, "WAV file", "16-bit Signed Integer PCM" },
                                             ContainerCase { "wav", 24, 2, "WAV file", "24-bit Signed Integer PCM" },
                                             ContainerCase { "wav", 32, 2, "WAV file", "32-bit Floating Point PCM" },
                                             ContainerCase { "wav", 16, 1, "WAV file", "16-bit Signed Integer PCM" },
                                             ContainerCase { "aiff", 16, 2, "AIFF file", "16-bit Signed Integer PCM" },
                                             ContainerCase { "aiff", 24, 2, "AIFF file", "24-bit Signed Integer PCM" }),
                          [] (const auto& info) { return std::string (info.param.extension) + std::to_string (info.param.bits) + "x" + std::to_string (info.param.channels); });

// Without dither the integer files hold the processed samples rounded to the format's step,
// 32-bit files hold them exactly, and samples beyond full scale clip instead of wrapping.
TEST (AudioExportWriter, UnditheredSamplesAreTheRoundedTrack)
{
    TempFolder temp;
    auto track = processedTrack (2, 4800);
    track.setSample (0, 100, 1.7f);
    track.setSample (1, 200, -3.0f);
    for (int bits : { 16, 24, 32 })
    {
        const auto target = temp.file ("plain" + juce::String (bits) + ".wav");
        ASSERT_TRUE (AudioExportWriter::write (track, 44100.0, target, settings (bits, "wav")).ok);
        const auto back = readAll (target);
        const double scale = std::pow (2.0, bits - 1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < track.getNumSamples(); ++i)
            {
                const float x = track.getSample (c, i);
                if (bits == 32)
                {
                    ASSERT_EQ (back.getSample (c, i), x);
                    continue;
                }
                const double clipped = juce::jlimit (-1.0, (scale - 1.0) / scale, (double) x);
                ASSERT_NEAR (back.getSample (c, i), clipped, 0.5 / scale + 1.0e-7) << bits << " " << c << " " << i;
            }
        if (bits != 32)
        {
            EXPECT_GT (back.getSample (0, 100), 0.99f);
            EXPECT_EQ (back.getSample (1, 200), -1.0f);
        }
    }
}

// Saving never changes the processed track, and the same settings give identical files.
TEST (AudioExportWriter, DitherGoesToACopyAndRepeats)
{
    TempFolder temp;
    const auto track = processedTrack();
    const juce::AudioBuffer<float> before (track);
    const auto a = temp.file ("a.wav"), b = temp.file ("b.wav");
    ASSERT_TRUE (AudioExportWriter::write (track, 48000.0, a, settings (16, "wav", DitherType::rectangular)).ok);
    ASSERT_TRUE (AudioExportWriter::write (track, 48000.0, b, settings (16, "wav", DitherType::rectangular)).ok);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < track.getNumSamples(); ++i)
            ASSERT_EQ (track.getSample (c, i), before.getSample (c, i));
    EXPECT_TRUE (a.hasIdenticalContentTo (b));
    const auto plain = temp.file ("plain.wav");
    ASSERT_TRUE (AudioExportWriter::write (track, 48000.0, plain, settings (16, "wav")).ok);
    EXPECT_FALSE (a.hasIdenticalContentTo (plain));
}

TEST (AudioExportWriter, NoiseStaysWithinItsBounds)
{
    const auto track = processedTrack (2, 20000);
    for (int bits : { 16, 24 })
    {
        const double lsb = 1.0 / std::pow (2.0, bits - 1);
        for (int c = 0; c < 2; ++c)
        {
            const auto rect = ditherNoise (track, bits, DitherType::rectangular, c);
            const auto tri = ditherNoise (track, bits, DitherType::triangular, c);
            double rectPower = 0.0;
            float rectMax = 0.0f, triMax = 0.0f;
            for (size_t i = 0; i < rect.size(); ++i)
            {
                rectMax = std::max (rectMax, std::abs (rect[i]));
                triMax = std::max (triMax, std::abs (tri[i]));
                rectPower += (double) rect[i] * rect[i];
            }
            // Rectangular: within one step either way and spread over it (variance D^2 / 3).
            EXPECT_LE (rectMax, lsb * 1.001 + 1.0e-7);
            EXPECT_GT (rectMax, lsb * 0.9);
            EXPECT_NEAR (rectPower / (double) rect.size(), lsb * lsb / 3.0, lsb * lsb * 0.05);
            // The carried triangular value never leaves two steps.
            EXPECT_LE (triMax, 2.0 * lsb * 1.001 + 1.0e-7);
            EXPECT_GT (triMax, lsb * 0.5);
        }
        EXPECT_TRUE (ditherNoise (track, 32, DitherType::rectangular, 0) == std::vector<float> ((size_t) track.getNumSamples(), 0.0f));
    }
}

// POW-r2 noise is the rectangular noise through a 200 Hz band-pass: its energy sits around
// 200 Hz and falls off on both sides.
TEST (AudioExportWriter, PowR2NoiseIsBandLimited)
{
    juce::AudioBuffer<float> silence (1, 1 << 16);
    silence.clear();
    const auto noise = ditherNoise (silence, 16, DitherType::powR2, 0);

    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann);
    std::vector<double> power (size / 2, 0.0);
    for (size_t start = 0; start + size <= noise.size(); start += size)
    {
        std::vector<float> frame (2 * size, 0.0f);
        std::copy (noise.begin() + (long) start, noise.begin() + (long) start + size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 0; k < size / 2; ++k)
            power[(size_t) k] += (double) frame[(size_t) k] * frame[(size_t) k];
    }
    auto bandDensity = [&] (double lo, double hi)
    {
        double sum = 0.0;
        int bins = 0;
        for (int k = 1; k < size / 2; ++k)
        {
            const double f = k * 48000.0 / size;
            if (f >= lo && f < hi)
            {
                sum += power[(size_t) k];
                ++bins;
            }
        }
        return sum / bins;
    };
    int peakBin = 1;
    for (int k = 1; k < size / 2; ++k)
        if (power[(size_t) k] > power[(size_t) peakBin])
            peakBin = k;
    EXPECT_NEAR (peakBin * 48000.0 / size, 200.0, 60.0);
    EXPECT_GT (bandDensity (141.0, 283.0), 100.0 * bandDensity (3536.0, 7071.0));
    EXPECT_GT (bandDensity (141.0, 283.0), 10.0 * bandDensity (10.0, 30.0));
}

TEST (AudioExportWriter, OverwriteReplacesTheOldFile)
{
    TempFolder temp;
    const auto target = temp.file ("song.tamberlo.aiff");
    // An old file much longer than the new one: nothing of it may remain.
    ASSERT_TRUE (AudioExportWriter::write (processedTrack (2, 96000), 48000.0, target, settings (24, "aiff")).ok);
    const auto oldSize = target.getSize();
    ASSERT_TRUE (AudioExportWriter::write (processedTrack (2, 4800), 48000.0, target, settings (16, "aiff")).ok);
    EXPECT_LT (target.getSize(), oldSize / 10);
    auto reader = open (target);
    EXPECT_EQ (reader->lengthInSamples, 4800);
    EXPECT_EQ ((int) reader->bitsPerSample, 16);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (AudioExportWriter, FailuresSayWhyAndLeaveNoFile)
{
    TempFolder temp;
    const auto track = processedTrack (2, 1000);

    const auto missingFolder = temp.file ("nowhere/song.wav");
    auto result = AudioExportWriter::write (track, 48000.0, missingFolder, settings (16, "wav"));
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.contains ("folder"));

    // A folder in the way of the target.
    const auto blocked = temp.file ("song.wav");
    blocked.createDirectory();
    result = AudioExportWriter::write (track, 48000.0, blocked, settings (16, "wav"));
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (blocked.isDirectory());

    // A depth the format refuses.
    const auto odd = temp.file ("odd.aiff");
    result = AudioExportWriter::write (track, 48000.0, odd, settings (12, "aiff"));
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.contains ("12 bits"));
    EXPECT_FALSE (odd.exists());

    EXPECT_FALSE (AudioExportWriter::write (juce::AudioBuffer<float>(), 48000.0, temp.file ("empty.wav"), settings (16, "wav")).ok);

    // A master holding a NaN or an infinity anywhere is refused.
    for (const float bad : { std::nanf (""), std::numeric_limits<float>::infinity() })
    {
        auto broken = track;
        broken.setSample (1, 999, bad);
        result = AudioExportWriter::write (broken, 48000.0, temp.file ("broken.wav"), settings (24, "wav"));
        EXPECT_FALSE (result.ok);
        EXPECT_TRUE (result.error.contains ("not numbers")) << result.error;
    }
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

// A full disk (here a file-size limit smaller than the new file): the save fails with a message,
// the old file stays as it was and no temporary file is left.
TEST (AudioExportWriter, FullDiskKeepsTheOldFile)
{
    TempFolder temp;
    const auto target = temp.file ("song.tamberlo.wav");
    ASSERT_TRUE (AudioExportWriter::write (processedTrack (2, 4800), 48000.0, target, settings (16, "wav")).ok);
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const auto result = AudioExportWriter::write (processedTrack (2, 96000), 48000.0, target, settings (24, "wav"));
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.contains (target.getFullPathName())) << result.error;
    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// A folder that cannot be written: the save fails with a message naming the file, the old
// file stays and nothing is added beside it.
TEST (AudioExportWriter, ReadOnlyFolderKeepsTheOldFile)
{
    TempFolder temp;
    const auto target = temp.file ("song.tamberlo.wav");
    ASSERT_TRUE (AudioExportWriter::write (processedTrack (2, 4800), 48000.0, target, settings (16, "wav")).ok);
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    ExportResult result;
    {
        ReadOnlyFolder readOnly (temp.folder);
        if (! readOnly.ok())
            GTEST_SKIP() << "this machine offers no way to make a folder read-only for a root process";
        result = AudioExportWriter::write (processedTrack (2, 9600), 48000.0, target, settings (24, "wav"));
    }
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.contains (target.getFullPathName())) << result.error;
    EXPECT_TRUE (result.error.contains ("writable")) << result.error;
    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (AudioExportWriter, ProposedName)
{
    EXPECT_EQ (AudioExportWriter::proposedFileName ("song", "wav"), "song.tamberlo.wav");
    EXPECT_EQ (AudioExportWriter::proposedFileName ("my.mix", "aiff"), "my.mix.tamberlo.aiff");
}
