/*
 * Decodes MP3 sources to a WAV file and checks the result, first through DecodedSourceFile alone,
 * then through the render command run on a batch. Both tests make their MP3s from a sine with the
 * external lame program, so lame must be installed for them to pass. The first sets the decoded
 * file against the samples IProcessor loads from the same MP3. The second cuts a good MP3 short
 * and judges the command by its status, its error lines and what is left in the output folder.
 */
#include "cli/DecodedSourceFile.h"
#include "cli/RenderCommand.h"
#include "engine/IProcessor.h"
#include "engine/PcmFileDecoder.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <sstream>

using testaudio::TempFolder;

namespace
{
bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

// On failure the result is an empty File, whose existsAsFile() is false, so callers must assert on
// that before they use it.
juce::File makeMp3 (const TempFolder& temp, const juce::String& name, int length)
{
    const auto wav = temp.file (name + ".source.wav"), mp3 = temp.file (name);
    const auto tone = testaudio::sine (2, length, 44100.0, 440.0, 0.5f);
    if (! testaudio::writeAudio (wav, tone, 44100.0, 16)
        || ! run ({ "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }))
        return {};
    wav.deleteFile();
    return mp3;
}

juce::File firstBytes (const juce::File& from, size_t count, const juce::File& to)
{
    juce::MemoryBlock bytes;
    from.loadFileAsData (bytes);
    // A count beyond the file's size copies the whole file instead of reading past the block.
    to.replaceWithData (bytes.getData(), std::min (count, bytes.getSize()));
    return to;
}

int command (std::vector<std::string> args, std::string& out, std::string& err)
{
    std::ostringstream o, e;
    const int status = runRenderCommand (args, o, e, false);
    out = o.str();
    err = e.str();
    return status;
}

// Counts lines, not occurrences: a line that holds the word twice still adds one.
int lineCount (const std::string& text, const std::string& word)
{
    int n = 0;
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
        n += line.find (word) != std::string::npos ? 1 : 0;
    return n;
}
}

// The command's decoded file holds the loader's frames bit for bit: the same length, gapless.
TEST (DecodedSourceFile, HoldsTheLoadersFrames)
{
    TempFolder temp;
    const auto mp3 = makeMp3 (temp, "in.mp3", 30000);
    ASSERT_TRUE (mp3.existsAsFile());
    auto processor = std::make_shared<IProcessor>();
    processor->loadFile (mp3.getFullPathName());
    ASSERT_FALSE (processor->hasLoadFailed());
    // An MP3 frame carries 1152 samples, and 30000 is no multiple of that: 26 frames hold 29952
    // and 27 hold 31104. An exact match therefore needs the encoder's padding trimmed.
    ASSERT_EQ (processor->numSamples, 30000);

    DecodedSourceFile decoded (mp3, temp.file ("out.wav"));
    ASSERT_EQ (decoded.error(), "");
    EXPECT_EQ (decoded.notice(), "");
    juce::FileInputStream stream (decoded.file());
    const auto layout = PcmFileDecoder::findLayout (stream);
    ASSERT_TRUE (layout.isValid()) << layout.error;
    ASSERT_EQ (layout.numFrames, 30000);
    juce::AudioBuffer<float> frames (2, 30000);
    ASSERT_TRUE (PcmFileDecoder::decode (stream, layout, frames, 30000, [] (int, int) {}));
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (std::equal (frames.getReadPointer (c), frames.getReadPointer (c) + 30000, processor->sourceBuffer->getReadPointer (c)));
}

// In a batch, MP3s without one whole frame are refused with one line each, the next input is
// mastered, and no decoded temporary stays behind; a cut source is mastered with a word.
TEST (DecodedSourceFile, BadInputsInABatchAreRefusedAndTheRestGoOn)
{
    TempFolder temp;
    const auto good = makeMp3 (temp, "good.mp3", 44100);
    ASSERT_TRUE (good.existsAsFile());
    // Four bytes, 32 zeros and eight more: 44 bytes in all.
    juce::MemoryOutputStream shape;
    shape.write ("\xff\xfb\xff\x44", 4);
    for (int i = 0; i < 32; ++i)
        shape.writeByte (0);
    shape.write ("Info\xff\xfb\x90\x44", 8);
    const auto shape44 = temp.file ("shape44.mp3");
    shape44.replaceWithData (shape.getData(), shape.getDataSize());
    // A frame at 128 kbit/s and 44.1 kHz takes 144 * 128000 / 44100, about 417 bytes, so 300 bytes
    // end inside the first one.
    const auto first300 = firstBytes (good, 300, temp.file ("first300.mp3"));
    juce::MemoryBlock bytes;
    good.loadFileAsData (bytes);
    const auto cut = firstBytes (good, bytes.getSize() / 2, temp.file ("cut.mp3"));

    for (const char* jobs : { "1", "2" })
    {
        SCOPED_TRACE (jobs);
        // Each job count gets its own folder, because a master left by the first pass would be
        // refused without --force.
        const auto outDir = temp.file (juce::String ("out") + jobs);
        ASSERT_TRUE (outDir.createDirectory());
        std::string out, err;
        for (const char* analyse : { "", "--analyze" })
        {
            std::vector<std::string> args { "--quiet", "--jobs", jobs, "--out-dir", outDir.getFullPathName().toStdString(),
                                            shape44.getFullPathName().toStdString(), first300.getFullPathName().toStdString(),
                                            cut.getFullPathName().toStdString(), good.getFullPathName().toStdString() };
            // The analysis takes the same four inputs but no output folder, so the count of files
            // below concerns the render alone.
            if (*analyse != 0)
                args = { analyse, shape44.getFullPathName().toStdString(), first300.getFullPathName().toStdString(),
                         cut.getFullPathName().toStdString(), good.getFullPathName().toStdString() };
            EXPECT_EQ (command (args, out, err), 1) << err;
            EXPECT_EQ (lineCount (err, "shape44.mp3"), 1) << err;
            EXPECT_EQ (lineCount (err, "first300.mp3"), 1) << err;
            EXPECT_EQ (lineCount (err, "cut.mp3: the file ends early"), 1) << err;
            EXPECT_EQ (lineCount (err, "good.mp3"), 0) << err;
        }
        EXPECT_TRUE (outDir.getChildFile ("good.tamberlo.wav").existsAsFile());
        EXPECT_TRUE (outDir.getChildFile ("cut.tamberlo.wav").existsAsFile());
        EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
        // The line above skips hidden files and this one includes them, so a hidden temporary
        // would fail only here.
        EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "a temporary stayed";
    }
}
