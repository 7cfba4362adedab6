/*
 * Carries out the tamberlo-render command, from its arguments to its exit status: measuring files,
 * listing presets, or mastering inputs one by one, several at once or as an album.
 * runRenderCommand() parses and makes byte-named paths reachable; renderWith() settles preset,
 * target and controls, plans the refusals and clears stale temporaries before a Session masters
 * anything. For each output a Session checks, reserves, writes, publishes under the true name, and
 * then records and reports, in that order. A batch gives each input its own Session and buffered
 * messages. The status is 1 for a failed input, reference or folder, 2 for bad options or an
 * unknown preset.
 */
#include "cli/RenderCommand.h"

#include "cli/AlbumRender.h"
#include "cli/ByteNamedPaths.h"
#include "cli/DecodedSourceFile.h"
#include "cli/FileIdentity.h"
#include "cli/OutputReservation.h"
#include "cli/ReferenceMatch.h"
#include "cli/RenderOptions.h"
#include "cli/StaleTemporaries.h"
#include "cli/StreamingRender.h"
#include "base/RegularFile.h"
#include "base/ValueFormat.h"
#include "base/Version.h"
#include "engine/BackgroundJob.h"
#include "engine/EncodedFileReader.h"
#include "engine/PcmFileDecoder.h"
#include "base/ControlTable.h"
#include "dsp/AudioAnalysis.h"
#include "export/AudioExportWriter.h"
#include "presets/PresetStore.h"
#include "processor/LivePreview.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/ProcessorTypeI.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace
{
const char* ditherName (DitherType t)
{
    switch (t)
    {
        case DitherType::rectangular: return "rect";
        case DitherType::triangular: return "tpdf";
        case DitherType::powR2: return "powr2";
        case DitherType::none: break;
    }
    return "none";
}

// An absolute path comes back as itself, so a /proc/self/fd/N path passes through unchanged.
juce::File absolute (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The runs count frames in int: a track, and its master at another rate, stay a little under
// 2^31 frames (13.5 hours at 44.1 kHz), with room for the last piece.
constexpr juce::int64 maxFrames = std::numeric_limits<int>::max() - (1 << 20);
// An AIFF file's sizes are 32-bit; JUCE's writer stops short of 4 GB of samples.
constexpr juce::int64 maxAiffBytes = 0xfff00000LL - (1 << 20);

// Goes back to the start of the line, clears it and draws without a newline, so that the next call
// draws over it; the caller ends the line. A fraction of 0.5 gives 15 '#', 15 '-' and "50%".
void drawBar (std::ostream& err, const std::string& stage, float fraction)
{
    constexpr int width = 30;
    // The limit keeps both repeat counts from going negative, which the cast to size_t would turn
    // into huge strings.
    const int filled = juce::jlimit (0, width, (int) std::lround (fraction * width));
    err << "\r\033[K" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '-') << ' '
        << std::lround (fraction * 100.0f) << "% " << stage << std::flush;
}

// A render's stages and progress: lines on a pipe, one redrawn bar on a terminal, or whatever
// a batch makes of them. Called on the job's thread.
class RenderProgress : public JobObserver
{
public:
    // lines and bar are never both true. A batch callback, when given, takes the place of the bar
    // in show().
    RenderProgress (std::ostream& e, bool showProgress, bool terminal, std::function<void (const std::string&, float)> batch)
        : err (e), lines (showProgress && ! terminal), bar (showProgress && terminal), onProgress (std::move (batch))
    {
    }

    void jobStage (const std::string& text) override
    {
        stage = text;
        // rfind with position 0 tests the start of the text. Stages that begin so still reach the
        // bar and the batch, but print no line of their own.
        if (lines && text.rfind ("Finalising channel", 0) != 0)
            err << "  " << text << std::endl;
        show();
    }

    void jobProgress (float overall, float) override
    {
        fraction = overall;
        show();
    }

    void jobFinished (const JobOutcome& o) override { outcome = o; }

    // Read by the starting thread once the job has been joined.
    JobOutcome outcome;

private:
    void show()
    {
        // The bar is redrawn only when the stage or the whole percent changes: 0.501 and 0.504
        // both round to 50, so the second draws nothing.
        if (onProgress != nullptr)
            onProgress (stage, fraction);
        else if (bar && (stage != drawnStage || std::lround (fraction * 100.0f) != drawnPercent))
        {
            drawBar (err, stage, fraction);
            drawnStage = stage;
            drawnPercent = std::lround (fraction * 100.0f);
        }
    }

    std::ostream& err;
    const bool lines, bar;
    const std::function<void (const std::string&, float)> onProgress;
    std::string stage, drawnStage;
    float fraction = 0.0f;
    // No percentage equals -1, so the first report is drawn even while the stage is still empty.
    long drawnPercent = -1;
};

// One run's settings, streams and finished outputs, with the steps that master an input. It is an
// aggregate filled by position in renderWith() and renderBatch(), so a member added, removed or
// moved here has to be changed in those lists too. The options, streams, reference and names are
// borrowed and must outlive it.
struct Session
{
    const RenderOptions& options;
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal;
    std::vector<Preset> presets;
    juce::String presetName;
    ControlValues controls {};
    std::optional<float> target;
    juce::Array<juce::File> written; // outputs of this run, never overwritten by a later input
    // When set, a render reports its progress here instead of on err (batches draw it).
    std::function<void (const std::string& stage, float fraction)> onProgress;
    // --match: the reference, analysed once for every input; the input's own correction.
    const ReferenceMatch* reference = nullptr;
    DSP::MatchCurve match;
    // Paths given as bytes that are no text, and how the program reaches them.
    const ByteNamedPaths* names = nullptr;

    // The settings as they took effect, for the JSON report. Each DynamicObject is
    // reference-counted and belongs to the juce::var it is put in.
    juce::var settingsVar() const
    {
        auto* s = new juce::DynamicObject();
        s->setProperty ("preset", presetName);
        auto* c = new juce::DynamicObject();
        // Rounded to six decimals, so that a float such as 0.1 is not printed with the digits of
        // its double.
        for (const auto& spec : controlSpecs())
            c->setProperty (spec.name, std::round ((double) controls[(size_t) spec.slot] * 1.0e6) / 1.0e6);
        s->setProperty ("controls", juce::var (c));
        s->setProperty ("targetLufs", target ? juce::var (*target) : juce::var ("off"));
        s->setProperty ("rate", options.rate > 0.0 ? juce::var (options.rate) : juce::var ("same"));
        s->setProperty ("bits", options.bits);
        // At 32 bits the report says no dither, whichever kind the options name.
        s->setProperty ("dither", ditherName (options.bits == 32 ? DitherType::none : options.dither));
        s->setProperty ("format", options.format);
        if (options.album)
            s->setProperty ("album", true);
        if (options.selection)
        {
            // Start and end in seconds, as given; masteringSettings() turns them into fractions of
            // the track.
            juce::Array<juce::var> sel { options.selection->first, options.selection->second };
            s->setProperty ("selection", sel);
        }
        return juce::var (s);
    }

    // Where an input's master goes: the given output file first, otherwise a name made from the
    // input's, in the output folder or beside the input. It is called again and again for one
    // input and has to give the same file each time, which fileIn() sees to for names that are no
    // text.
    juce::File outputFor (const juce::File& input) const
    {
        if (options.outFile.isNotEmpty())
            return absolute (options.outFile);
        if (const auto* opened = names != nullptr ? names->opened (input) : nullptr)
        {
            // Named after the input's own bytes, in its own folder.
            const auto folder = options.outDir.isNotEmpty() ? absolute (options.outDir) : opened->folder;
            const auto dot = opened->name.rfind ('.');
            // A dot at 0 belongs to the name: ".take" stays whole, while "a.b.wav" becomes "a.b".
            const auto base = (dot != std::string::npos && dot > 0 ? opened->name.substr (0, dot) : opened->name)
                              + (options.preview ? ".preview" : "");
            return names->fileIn (folder, base + AudioExportWriter::proposedFileName ({}, options.format).toStdString());
        }
        const auto folder = options.outDir.isNotEmpty() ? absolute (options.outDir) : input.getParentDirectory();
        const auto base = input.getFileNameWithoutExtension() + (options.preview ? ".preview" : "");
        return folder.getChildFile (AudioExportWriter::proposedFileName (base, options.format));
    }

    // An input's name for the progress lines.
    std::string fileNameOf (const juce::File& input) const
    {
        // A file reached through a descriptor would show only its number, so its own name is
        // quoted instead.
        if (const auto* opened = names != nullptr ? names->opened (input) : nullptr)
            return quotableOnOneLine (opened->name);
        return input.getFileName().toStdString();
    }

    // An output whose name is no text is written under a stand-in: its true name, or nullptr.
    const std::string* trueNameOf (const juce::File& output) const
    {
        return names != nullptr ? names->trueName (output) : nullptr;
    }

    // The path as bytes for the system calls and rename(). The folder part may itself be a
    // /proc/self/fd/N path, which the kernel follows as it does any folder.
    std::string truePathOf (const juce::File& output) const
    {
        const auto* name = trueNameOf (output);
        if (name == nullptr)
            return output.getFullPathName().toStdString();
        const auto folder = output.getParentDirectory().getFullPathName().toStdString();
        return folder + (folder.back() == '/' ? "" : "/") + *name;
    }

    bool outputExists (const juce::File& output) const
    {
        struct stat info;
        return trueNameOf (output) == nullptr ? output.exists() : ::stat (truePathOf (output).c_str(), &info) == 0;
    }

    // Like outputExists(), this looks at the true name; stat() follows links, so a link to a
    // regular file counts as one.
    bool outputIsRegularFile (const juce::File& output) const
    {
        struct stat info;
        return trueNameOf (output) == nullptr ? isRegularFile (output)
                                              : ::stat (truePathOf (output).c_str(), &info) == 0 && S_ISREG (info.st_mode);
    }

    FileIdentity identityOf (const juce::File& file) const
    {
        const auto* name = trueNameOf (file);
        return name == nullptr ? FileIdentity::of (file) : FileIdentity::of (file.getParentDirectory(), *name);
    }

    // The caller has to ask isHeld() and keep the object until the output is published, since its
    // destructor gives the output up.
    std::unique_ptr<OutputReservation> reserve (const juce::File& output) const
    {
        const auto* name = trueNameOf (output);
        return name == nullptr ? std::make_unique<OutputReservation> (output) : std::make_unique<OutputReservation> (output, *name);
    }

    // While a stand-in is written and renamed, the termination signals' handler removes it.
    std::unique_ptr<TemporaryFileGuard> guardStandIn (const juce::File& output) const
    {
        return trueNameOf (output) == nullptr ? nullptr : std::make_unique<TemporaryFileGuard> (output);
    }

    // An output written under a stand-in takes its true name, replacing any file of that name
    // in one step as the writer's own rename does.
    bool publish (const juce::String& path, const juce::File& output) const
    {
        if (trueNameOf (output) == nullptr)
            return true;
        // Both names are in one folder and so on one file system, where rename() swaps the file in
        // a single step: a reader sees the old file or the whole new one.
        if (std::rename (output.getFullPathName().toRawUTF8(), truePathOf (output).c_str()) != 0)
        {
            const juce::String why (std::strerror (errno));
            output.deleteFile();
            return fail (path, "Could not save " + output.getFullPathName() + ": " + why);
        }
        // Syncing the folder puts the rename itself on disk. The master already has its name by
        // now, so a folder that cannot be opened does not fail the run.
        const int folder = ::open (output.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }
        return true;
    }

    // Always returns false, so that a caller can say its reason and give up in one statement. Path
    // and reason are made fit for one line, so each failure takes one line of the log.
    bool fail (const juce::String& file, const juce::String& why) const
    {
        err << "tamberlo-render: " << quotableOnOneLine ((file + ": " + why).toStdString()) << std::endl;
        return false;
    }

    // The loader's checks and frames, without holding the track.
    static juce::String analyseEncoded (const juce::File& file, AudioAnalysis& a, juce::String& notice)
    {
        EncodedFileReader reader (file);
        if (reader.error().isNotEmpty())
            return reader.error();
        AudioAnalysis::Meter meter (reader.numChannels(), reader.sampleRate());
        // Each piece goes straight into the meter and is not kept, so the memory does not grow
        // with the track; returning true asks for the next piece.
        const auto frames = reader.decode ([&meter] (const juce::AudioBuffer<float>& piece, int n)
        {
            meter.add (piece.getArrayOfReadPointers(), n);
            return true;
        });
        if (frames < 0)
            return "the file holds no audio that could be decoded";
        a = meter.result();
        // The length is the count the decoder returned, not the one the header promised.
        a.samples = frames;
        notice = reader.shortfall (frames);
        return {};
    }

    // An empty text prints nothing, so callers pass a notice on without testing it. A warning does
    // not change the exit status.
    void warn (const juce::String& file, const juce::String& what) const
    {
        if (what.isNotEmpty())
            err << "tamberlo-render: " << quotableOnOneLine ((file + ": " + what).toStdString()) << std::endl;
    }

    // Measures one file and prints its figures without mastering it. A file that cannot be read
    // returns false; samples that are not finite are only warned about.
    bool analyse (const juce::String& path)
    {
        const auto file = absolute (path);
        AudioAnalysis a;
        juce::String notice;
        // Uncompressed files are read in pieces, so a long one needs little memory.
        if (StreamingRender::handles (file))
        {
            StreamingRender source (file);
            if (source.error().isEmpty())
                a = source.analyse();
            // Asked a second time because analyse() may itself meet a read error; a file that
            // failed to open skips the analysis and comes here with its first error.
            if (source.error().isNotEmpty())
                return fail (path, "cannot read: " + source.error());
        }
        else
        {
            // Compressed files are decoded in pieces straight into the meter.
            const auto why = analyseEncoded (file, a, notice);
            if (why.isNotEmpty())
                return fail (path, "cannot read: " + why);
        }
        warn (path, notice);
        if (a.nonFiniteSamples > 0)
            warn (path, countOf (a.nonFiniteSamples, "sample") + " not finite (NaN or infinite), measured as silence");
        if (options.json)
            out << juce::JSON::toString (a.toVar (file.getFullPathName()), true) << std::endl;
        else
            out << a.describe (file.getFullPathName());
        return true;
    }

    // The live chain over the whole track or the selection, as playback would play it.
    void renderPreview (ProcessorTypeI& processor) const
    {
        const int length = processor.sourceBuffer->getNumSamples();
        const auto selection = processor.getSelection();
        // The selection is kept as fractions of the track: 0.25 of 441000 frames starts at frame
        // 110250.
        const int start = selection.used ? (int) (selection.start * length) : 0;
        const int end = selection.used ? (int) (selection.end * length) : length;
        auto result = std::make_shared<juce::AudioBuffer<float>> (LivePreview::render (processor, start, end, options.deviceRate));
        // Left where the offline run leaves its master, so that render() writes and measures both
        // in the same way.
        processor.processedBuffer = result;
        // Without a device rate the preview is at the source's rate, and the writer has to be told
        // the one in use.
        processor.processedSampleRate = options.deviceRate > 0.0 ? options.deviceRate : processor.sourceSampleRate;
    }

    // The figures of source and master: a JSON object, or the table for people.
    void report (const juce::File& input, const juce::File& output, const AudioAnalysis& source, const AudioAnalysis& master,
                 const RunLoudness* loudness, double elapsed, const ExportResult* exported = nullptr) const
    {
        // The streaming path passes no export result, so the decoded peak appears only when the
        // writer or the album measured one.
        const bool decoded = exported != nullptr && exported->decodedTruePeakDb.has_value();
        if (options.json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("input", source.toVar (input.getFullPathName()));
            o->setProperty ("output", master.toVar (output.getFullPathName()));
            o->setProperty ("settings", settingsVar());
            // Left out when the run had no target, so its presence in the JSON says that one was
            // searched for.
            if (loudness != nullptr && loudness->hadTarget())
            {
                // The run's own figure, before the file's dither and word length.
                auto* t = new juce::DynamicObject();
                t->setProperty ("targetLufs", loudness->targetLufs.load());
                const float reached = loudness->masterLufs.load();
                // -300 stands for no measured loudness and is written as null, not as a number.
                t->setProperty ("reachedLufs", reached > -300.0f ? juce::var (std::round ((double) reached * 100.0) / 100.0) : juce::var());
                t->setProperty ("reached", loudness->targetReached.load());
                t->setProperty ("driveDb", std::round ((double) loudness->driveDb.load() * 100.0) / 100.0);
                t->setProperty ("renders", loudness->renders.load());
                o->setProperty ("loudnessTarget", juce::var (t));
            }
            if (reference != nullptr)
                o->setProperty ("match", reference->toVar (match));
            if (decoded)
            {
                // What a player of the lossy file meets, which the figures above (the samples
                // handed to the encoder) do not show.
                auto* d = new juce::DynamicObject();
                d->setProperty ("truePeakDb", std::round ((double) *exported->decodedTruePeakDb * 100.0) / 100.0);
                d->setProperty ("encodings", exported->encodings);
                o->setProperty ("decoded", juce::var (d));
            }
            o->setProperty ("seconds", std::round (elapsed * 1000.0) / 1000.0);
            // Each input prints an object of its own, so several inputs give a sequence of objects
            // and not one array.
            out << juce::JSON::toString (juce::var (o), true) << std::endl;
        }
        else
        {
            out << output.getFullPathName() << std::endl
                << AudioAnalysis::summary (source, master, controls[ceilingSlot], controls[truePeakSlot] > 0.5f);
            if (decoded)
                out << "  decoded MP3 true peak " << juce::String (*exported->decodedTruePeakDb, 2) << " dBTP ("
                    << exported->encodings << (exported->encodings == 1 ? " encoding" : " encodings") << ")" << std::endl;
        }
    }

    // The input's correction towards the reference, from the input as the loader decodes it and
    // the run's controls and target.
    bool matchTo (const juce::String& path, const juce::File& input)
    {
        // Decodes the whole input into memory and lets it go on return. Only the curve stays, in
        // match, so this has to run before masteringSettings() copies it.
        IProcessor loader;
        loader.loadFile (input.getFullPathName());
        if (loader.hasLoadFailed() || loader.sourceBuffer == nullptr)
            return fail (path, "cannot read: " + loader.getLoadError());
        // Without a given amount the full correction is used.
        match = reference->curveFor (loader, DSP::LongTermSpectrum::analyse (*loader.sourceBuffer, loader.sourceSampleRate), controls,
                                     target, options.matchAmount.value_or (1.0f));
        return true;
    }

    // A target the run could not reach, on one line.
    void sayShortfall (const juce::String& path, const RunLoudness& loudness) const
    {
        // Missing the target is said but does not fail the input: the master is written and the
        // status stays as it was.
        if (loudness.hadTarget() && ! loudness.targetReached.load())
            err << "tamberlo-render: " << quotableOnOneLine (path.toStdString()) << ": "
                << LoudnessTargetSearch::shortfallText (loudness.targetLufs.load(), loudness.ceilingDb.load(),
                                                        loudness.truePeak.load(), loudness.masterLufs.load())
                << std::endl;
    }

    // The run's settings for a track of that many seconds.
    MasteringSettings masteringSettings (double seconds) const
    {
        // Gathers preset, target, rate and match into one value, the same for the streamed, the
        // in-memory and the album render. The length is needed because the options give a
        // selection in seconds and the chain takes fractions.
        MasteringSettings m;
        m.controls = controls;
        m.targetLufs = target;
        m.rate = options.rate;
        m.match = match;
        if (options.selection)
        {
            m.useSelection = true;
            m.selectionStart = options.selection->first / seconds;
            // An end past the track is brought back to it: 10 to 30 seconds of a 20-second track
            // become 0.5 and 1.0, not 1.5.
            m.selectionEnd = std::min (1.0, options.selection->second / seconds);
        }
        return m;
    }

    // A source goes through in pieces, a compressed one decoded first into a float file: its
    // memory does not grow with its length. The live chain's preview, the reference evaluation
    // and the older peak curve are rendered in memory.
    // An MP3 may be encoded again from the master, so its master is held in memory.
    bool streams() const
    {
        // The answer rests on the options alone, not on the input, so the inputs of one run all
        // take the same path.
        return ! options.preview && ! options.reference && options.peakDetector == ProcessorTypeI::PeakDetector::oversampled
               && options.format != "mp3";
    }

    // The file's settings for one input: its tags carried over (a damaged block is said and
    // dropped), then the --tag options over them.
    ExportSettings exportSettings (const juce::String& path, const juce::File& input) const
    {
        ExportSettings settings;
        settings.bitDepth = options.bits;
        settings.extension = options.format;
        settings.dither = options.dither;
        // Zero or less means no bitrate was given, and the default of ExportSettings stands.
        if (options.bitrate > 0)
            settings.mp3Bitrate = options.bitrate;
        // The ceiling control, in dB, is also what the decoded peak of a lossy file is held
        // against.
        settings.codecCeilingDb = controls[ceilingSlot];
        juce::String warning;
        // Tags that cannot be read cost the master its tags, not the run: the reason is printed
        // and the --tag values are still applied.
        if (const auto tags = AudioTags::read (input, warning))
            settings.tags = *tags;
        else
        {
            // The reader names the file by its path's last part: a descriptor's number for a name of bytes.
            const auto named = "the tags of " + input.getFileName() + " ";
            if (names != nullptr && names->opened (input) != nullptr && warning.startsWith (named))
                warning = "the tags of " + juce::String::fromUTF8 (fileNameOf (input).c_str()) + " " + warning.substring (named.length());
            err << "tamberlo-render: " << quotableOnOneLine (path.toStdString()) << ": " << warning << std::endl;
        }
        // Set after the file's own tags, so that a --tag replaces the value the source had for the
        // same key.
        for (const auto& [key, value] : options.tags)
            settings.tags.set (key, value);
        return settings;
    }

    // Masters one input piece by piece: a compressed one is decoded into a temporary file first,
    // then the render reads the file several times over, once for each stage that needs it. The
    // caller already holds the reservation and has checked the output.
    bool renderStreaming (const juce::String& path, const juce::File& input, const juce::File& output,
                          std::chrono::steady_clock::time_point started)
    {
        const bool decodes = ! StreamingRender::handles (input);
        // In a batch with bars onProgress is set, and this input then draws nothing itself.
        const bool showProgress = ! options.quiet && onProgress == nullptr;
        // These have to match the names the render reports, since a stage's place in the list
        // gives its share of the bar. With decoding there are four: half-way through "Signal
        // processing" is (2 + 0.5) / 4 = 62.5%.
        std::vector<std::string> stages { "Level analysis", "Signal processing", "Finalising" };
        if (decodes)
            stages.insert (stages.begin(), "Decoding");
        std::string shown;
        // Set a second back, so that the 50 ms limit does not hold back an early report.
        auto lastDrawn = std::chrono::steady_clock::now() - std::chrono::seconds (1);
        const auto progress = [&] (const std::string& stage, float fraction)
        {
            const auto index = std::find (stages.begin(), stages.end(), stage) - stages.begin();
            // A stage that is not in the list gets the index past its end, and the limit then
            // shows it as 100%.
            const float overall = juce::jlimit (0.0f, 1.0f, ((float) index + fraction) / (float) stages.size());
            const bool newStage = stage != shown;
            // Named once something happens, so a file refused at once gets its one line.
            if (shown.empty() && showProgress && ! errIsTerminal)
                err << fileNameOf (input) << std::endl;
            shown = stage;
            if (newStage && showProgress && ! errIsTerminal)
                err << "  " << stage << std::endl;
            const auto now = std::chrono::steady_clock::now();
            // Reports closer than 50 ms are dropped to keep a fast render from being slowed by
            // drawing; a new stage is shown at once.
            if (! newStage && now - lastDrawn < std::chrono::milliseconds (50))
                return;
            lastDrawn = now;
            if (onProgress != nullptr)
                onProgress (stage, overall);
            else if (showProgress && errIsTerminal)
                drawBar (err, stage, overall);
        };

        // Declared before the render that reads its file, so that it is destroyed after it: the
        // destructor removes the file.
        std::unique_ptr<DecodedSourceFile> decoded;
        if (decodes)
        {
            decoded = std::make_unique<DecodedSourceFile> (input, output, [&progress] (float f) { progress ("Decoding", f); });
            if (decoded->error().isNotEmpty())
            {
                // The bar has no newline, so its line is ended before the reason is printed, but
                // only if a bar was drawn.
                if (showProgress && errIsTerminal && ! shown.empty())
                    err << std::endl;
                // A full disk is the output's problem and is said as such, so that nobody goes
                // looking for a fault in the source.
                return fail (path, decoded->isWriteError() ? "Could not save " + output.getFullPathName() + ": " + decoded->error()
                                                           : "cannot read: " + decoded->error());
            }
            warn (path, decoded->notice());
        }
        StreamingRender render (decodes ? decoded->file() : input);
        if (render.error().isNotEmpty())
            return fail (path, "cannot read: " + render.error());
        // Checked now for compressed sources, whose frame count was not known to outputProblem().
        if (const auto why = lengthProblem (render.numFrames(), render.sampleRate()); why.isNotEmpty())
            return fail (path, why);
        if (render.numChannels() > 2)
            err << "tamberlo-render: " << quotableOnOneLine (path.toStdString()) << ": " << render.numChannels() << " channels; the master is made from the first two"
                << std::endl;

        StreamingRender::Request request;
        const double seconds = (double) render.numFrames() / render.sampleRate();
        // A start at or past the end would leave nothing to master: 200 s is refused for a track
        // of 180 s.
        if (options.selection && options.selection->first >= seconds)
            return fail (path, "the selection starts after the end of the track (" + juce::String (seconds, 2) + " s)");
        request.mastering = masteringSettings (seconds);
        request.settings = exportSettings (path, input);
        // The figures cost time, so they are skipped when neither JSON nor the table will be
        // printed.
        request.measure = options.json || ! options.quiet;

        request.progress = progress;

        const auto result = render.render (output, request);
        if (showProgress && errIsTerminal)
        {
            drawBar (err, result.error.isEmpty() ? "Done" : "failed", 1.0f);
            err << std::endl;
        }
        if (result.error.isNotEmpty())
            return fail (path, result.error);
        if (! publish (path, output))
            return false;
        written.add (output);

        // Reported as the offline run reports its target.
        RunLoudness loudness;
        // With no search made, the fields keep their defaults.
        if (target && result.target.renders > 0)
        {
            loudness.targetLufs = *target;
            loudness.masterLufs = result.target.masterLufs;
            loudness.targetReached = result.target.reached;
            loudness.driveDb = result.target.driveDb;
            loudness.renders = result.target.renders;
            loudness.ceilingDb = controls[ceilingSlot];
            loudness.truePeak = controls[truePeakSlot] > 0.5f;
        }
        sayShortfall (path, loudness);

        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        if (request.measure)
            report (input, output, result.source, result.master, &loudness, elapsed);
        return true;
    }

    // Whether a track of frames at sourceRate can be mastered with these options; why not, on one line.
    juce::String lengthProblem (juce::int64 frames, double sourceRate) const
    {
        // Three limits in turn: the source's frames, the master's frames at its own rate, and the
        // bytes an AIFF can hold. A caller passes the reason on as it is; an empty string means
        // the track fits.
        if (frames > maxFrames)
            return "the track is too long to master (" + juce::String (frames) + " frames; at most " + juce::String (maxFrames) + ")";
        const double rate = options.rate > 0.0 ? options.rate : sourceRate;
        // A higher rate makes more frames: 2000000000 frames taken from 44.1 to 96 kHz become
        // 4353741497, over the limit although the source was under it. The long double keeps the
        // product exact enough and the rounding goes up, so the last part of a frame counts.
        const auto masterFrames = sourceRate > 0.0 ? (juce::int64) std::ceil ((long double) rate * frames / sourceRate) : frames;
        if (masterFrames > maxFrames)
            return "the master at " + juce::String ((int) rate) + " Hz would be too long (" + juce::String (masterFrames)
                   + " frames; at most " + juce::String (maxFrames) + ")";
        // Counted for two channels: at 24 bits a frame takes 6 bytes, which brings the AIFF limit
        // to about 4.5 hours at 44.1 kHz.
        const auto masterBytes = masterFrames * 2 * (options.bits / 8);
        if (options.format == "aiff" && masterBytes > maxAiffBytes)
            return "an AIFF file holds less than 4 GB of samples and this master needs " + juce::String ((double) masterBytes / 1.0e9, 1)
                   + " GB (use --format wav)";
        return {};
    }

    // The length a WAV or AIFF header gives, checked before any work (a compressed source's
    // length is known once it is decoded, and checked then).
    juce::String lengthProblemBeforeWork (const juce::File& input) const
    {
        if (! StreamingRender::handles (input))
            return {};
        juce::FileInputStream stream (input);
        // A file that does not open, or has no valid layout, gives no length problem here; the
        // render opens it again and says what is amiss in the loader's words.
        if (stream.failedToOpen())
            return {};
        const auto layout = PcmFileDecoder::findLayout (stream);
        return layout.isValid() ? lengthProblem (layout.numFrames, layout.sampleRate) : juce::String();
    }

    // Why this output cannot be written for this input, checked before any work; empty when it can.
    juce::String outputProblem (const juce::File& input, const juce::File& output) const
    {
        // Files, not spellings: "//dir/in.wav", linked folders, symbolic and hard links.
        if (identityOf (output) == FileIdentity::of (input))
            return "the output would replace the input; choose another name with -o or --out-dir";
        // Compared by path against what this run has finished, before the check for an existing
        // file, so that --force does not let one input replace another's master.
        if (written.contains (output))
            return output.getFullPathName() + " was already written by an earlier input of this run";
        // An early look, before any lock file is made; it is repeated once the output is reserved.
        if (outputExists (output) && ! options.force)
            return output.getFullPathName() + " exists (use --force to replace it)";
        // Renaming over a FIFO, a device or a folder would replace it, not write into it.
        if (outputExists (output) && ! outputIsRegularFile (output))
            return output.getFullPathName() + " is not a regular file; only regular files are replaced";
        // The folder has to be there already; it is not created.
        if (! output.getParentDirectory().isDirectory())
            return "the output folder " + output.getParentDirectory().getFullPathName() + " does not exist";
        return lengthProblemBeforeWork (input);
    }

    // The inputs as one album (AlbumRender). Every input is checked, reserved and opened before
    // any is mastered, since the level decision needs them all; one that fails stops the album.
    bool renderAlbum (const std::vector<juce::String>& refusals)
    {
        // Masters all inputs with one level decision and returns false at the first problem. The
        // order is: check all, reserve all, open and prepare all, render, publish, report. Nothing
        // is mastered until the last track has passed its checks, so a bad last input does not
        // cost an hour of work on the others.
        const auto started = std::chrono::steady_clock::now();
        const auto& inputs = options.inputs;
        const size_t count = inputs.size();
        auto stop = [this] (const juce::String& path, const juce::String& why) { return fail (path, why + " (the album is not mastered)"); };
        std::vector<juce::File> ins, outs;
        for (size_t i = 0; i < count; ++i)
        {
            ins.push_back (absolute (inputs[i]));
            outs.push_back (outputFor (ins.back()));
            // A refusal from the plan comes first, since its path may be a placeholder that names
            // no file.
            const auto why = refusals[i].isNotEmpty() ? refusals[i] : outputProblem (ins.back(), outs.back());
            if (why.isNotEmpty())
                return stop (inputs[i], why);
        }
        // Filled in a second loop, after all inputs have passed the first, so an album refused
        // there creates no lock file. They are held until the function returns, past the last
        // rename.
        std::vector<std::unique_ptr<OutputReservation>> reservations;
        std::vector<std::unique_ptr<TemporaryFileGuard>> standIns;
        for (size_t i = 0; i < count; ++i)
        {
            reservations.push_back (reserve (outs[i]));
            if (! reservations.back()->isHeld())
                return stop (inputs[i], outs[i].getFullPathName() + ": " + reservations.back()->error());
            // Another run may have finished this output between the first look and the lock.
            if (outputExists (outs[i]) && ! options.force)
                return stop (inputs[i], outs[i].getFullPathName() + " exists (use --force to replace it)");
            // Null for an output with a text name; the others stay guarded until the album is
            // done.
            standIns.push_back (guardStandIn (outs[i]));
        }

        const bool showProgress = ! options.quiet;
        std::string shown;
        auto lastDrawn = std::chrono::steady_clock::now() - std::chrono::seconds (1);
        // Unlike the single render's, this takes the fraction as it comes: during mastering it is
        // that of the whole album, while decoding it is that of the one track named in the stage.
        auto progress = [&] (const std::string& stage, float overall)
        {
            const bool newStage = stage != shown;
            shown = stage;
            if (newStage && showProgress && ! errIsTerminal)
                err << "  " << stage << std::endl;
            const auto now = std::chrono::steady_clock::now();
            if (! newStage && now - lastDrawn < std::chrono::milliseconds (50))
                return;
            lastDrawn = now;
            if (showProgress && errIsTerminal)
                drawBar (err, stage, overall);
        };
        // Ends the redrawn line, so that what follows starts on a line of its own.
        auto endBar = [&] (bool ok)
        {
            if (showProgress && errIsTerminal)
            {
                drawBar (err, ok ? "Done" : "failed", 1.0f);
                err << std::endl;
            }
        };

        // One place per input, null for a file that is read directly. Declared before sources, so
        // that the temporary files outlast the renders that read them.
        std::vector<std::unique_ptr<DecodedSourceFile>> decoded (count);
        std::vector<std::unique_ptr<StreamingRender>> sources;
        std::vector<AlbumRender::Track> tracks;
        for (size_t i = 0; i < count; ++i)
        {
            const auto& path = inputs[i];
            if (! StreamingRender::handles (ins[i]))
            {
                const auto stage = "Decoding, track " + std::to_string (i + 1) + " of " + std::to_string (count);
                decoded[i] = std::make_unique<DecodedSourceFile> (ins[i], outs[i], [&progress, stage] (float f) { progress (stage, f); });
                if (decoded[i]->error().isNotEmpty())
                {
                    endBar (false);
                    return stop (path, decoded[i]->isWriteError() ? "Could not save " + outs[i].getFullPathName() + ": " + decoded[i]->error()
                                                                  : "cannot read: " + decoded[i]->error());
                }
                warn (path, decoded[i]->notice());
            }
            // Held by pointer: a track keeps the address of its render, which must not move when
            // the vector grows.
            sources.push_back (std::make_unique<StreamingRender> (decoded[i] != nullptr ? decoded[i]->file() : ins[i]));
            auto& source = *sources.back();
            if (source.error().isNotEmpty())
                return stop (path, "cannot read: " + source.error());
            if (const auto why = lengthProblem (source.numFrames(), source.sampleRate()); why.isNotEmpty())
                return stop (path, why);
            if (source.numChannels() > 2)
                warn (path, juce::String (source.numChannels()) + " channels; the master is made from the first two");
            AlbumRender::Track track;
            track.source = &source;
            track.output = outs[i];
            // Each track is given the run's settings with its own length.
            track.request.mastering = masteringSettings ((double) source.numFrames() / source.sampleRate());
            track.request.settings = exportSettings (path, ins[i]);
            // Asked before any mastering, at the rate the file will have, so that a rate or format
            // the writer refuses stops the album early.
            if (const auto why = track.request.settings.refusal (options.rate > 0.0 ? options.rate : source.sampleRate()); why.isNotEmpty())
                return stop (path, why);
            track.request.measure = options.json || ! options.quiet;
            tracks.push_back (std::move (track));
        }

        const auto album = AlbumRender::render (tracks, progress);
        endBar (album.error.isEmpty());
        bool published = true;
        // Goes over the tracks that were written, which after an error are fewer than the inputs:
        // masters finished before the failure still get their true names.
        for (size_t i = 0; i < album.tracks.size(); ++i)
        {
            // publish() stands first, so that it runs for the later tracks too when an earlier one
            // could not be renamed.
            published = publish (inputs[i], outs[i]) && published;
            written.add (outs[i]);
        }
        if (album.error.isNotEmpty())
            return fail (inputs[(size_t) album.failedTrack], album.error);
        if (! published)
            return false;

        // The target is the album's: reached or not by the album's loudness.
        RunLoudness loudness;
        if (target)
        {
            loudness.targetLufs = *target;
            loudness.masterLufs = album.masterLufs;
            loudness.targetReached = album.reached;
            loudness.driveDb = album.driveDb;
            loudness.renders = album.renders;
            loudness.ceilingDb = controls[ceilingSlot];
            loudness.truePeak = controls[truePeakSlot] > 0.5f;
        }
        sayShortfall ("the album", loudness);

        // The flag comes from the options and is the same in each track, so the first one speaks
        // for the album.
        if (! tracks.front().request.measure)
            return true;
        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // The album's peaks are the highest of its tracks'; -300 is the start, and rounded() turns
        // it into null if no track rises above it.
        float samplePeak = -300.0f, truePeak = -300.0f;
        for (size_t i = 0; i < count; ++i)
        {
            // Indexing by input is sound here because without an error every track was written.
            // The time given is the whole album's, not the track's.
            report (ins[i], outs[i], album.tracks[i].source, album.tracks[i].master, &loudness, elapsed, &album.exports[i]);
            samplePeak = std::max (samplePeak, album.tracks[i].master.samplePeakDb);
            truePeak = std::max (truePeak, album.tracks[i].master.truePeakDb);
        }
        const auto rounded = [] (float v) { return v > -300.0f ? juce::var (std::round ((double) v * 100.0) / 100.0) : juce::var(); };
        if (options.json)
        {
            auto* a = new juce::DynamicObject();
            a->setProperty ("tracks", (int) count);
            a->setProperty ("integratedLufs", rounded (album.masterLufs));
            a->setProperty ("samplePeakDb", rounded (samplePeak));
            a->setProperty ("truePeakDb", rounded (truePeak));
            a->setProperty ("gainDb", rounded (album.finalGainDb));
            juce::Array<juce::var> trims;
            for (const auto t : album.trimsDb)
                trims.add (rounded (t));
            a->setProperty ("trimsDb", trims);
            // Given only for MP3, where the decoded peak can take the whole album down.
            if (options.format == "mp3")
                a->setProperty ("codecGainDb", rounded (album.codecGainDb));
            if (target)
            {
                a->setProperty ("targetLufs", *target);
                a->setProperty ("reached", album.reached);
                a->setProperty ("driveDb", rounded (album.driveDb));
            }
            // Printed after the tracks' own objects, as one more object with the single key
            // "album".
            auto* o = new juce::DynamicObject();
            o->setProperty ("album", juce::var (a));
            out << juce::JSON::toString (juce::var (o), true) << std::endl;
        }
        else
        {
            out << "album of " << count << " tracks: integrated " << juce::String (album.masterLufs, 1) << " LUFS, loudest peak "
                << juce::String (samplePeak, 2) << " dBFS, loudest true peak " << juce::String (truePeak, 2) << " dBTP, gain "
                << juce::String (album.finalGainDb, 2) << " dB" << (target ? ", drive " + juce::String (album.driveDb, 2) + " dB" : juce::String())
                << std::endl;
            out << "  trims keeping the sources' steps:";
            for (const auto t : album.trimsDb)
                out << " " << juce::String (t, 2);
            out << " dB" << std::endl;
        }
        return true;
    }

    // refusal: why the batch's plan refuses this input before any work, if it does.
    bool render (const juce::String& path, const juce::String& refusal = {})
    {
        // Masters one input from checks to report and returns whether its file was written. What
        // can be refused cheaply is refused first; the reservation then covers everything up to
        // the rename. The time starts here, so the seconds reported include loading and decoding.
        const auto started = std::chrono::steady_clock::now();
        const auto input = absolute (path);
        const auto output = outputFor (input);

        if (refusal.isNotEmpty())
            return fail (path, refusal);
        // From the file headers and folders alone, so a batch with many bad inputs is through them
        // quickly.
        if (const auto why = outputProblem (input, output); why.isNotEmpty())
            return fail (path, why);

        // One run at a time writes an output; under the reservation the name is looked at again,
        // so of two runs started together without --force the second is refused.
        const auto reservation = reserve (output);
        if (! reservation->isHeld())
            return fail (path, output.getFullPathName() + ": " + reservation->error());
        if (outputExists (output) && ! options.force)
            return fail (path, output.getFullPathName() + " exists (use --force to replace it)");
        const auto standIn = guardStandIn (output);

        // Before the two ways of rendering part, because both take the correction from match.
        if (reference != nullptr && ! matchTo (path, input))
            return false;

        if (streams())
            return renderStreaming (path, input, output, started);

        // Shared, since the background job is handed the processor too.
        auto processor = std::make_shared<ProcessorTypeI>();
        processor->loadFile (input.getFullPathName());
        if (processor->hasLoadFailed())
            return fail (path, "cannot read: " + processor->getLoadError());
        // The early check looked at WAV and AIFF headers; a compressed file's frame count is known
        // only now that it is loaded.
        if (const auto why = lengthProblem (processor->numSamples, processor->sourceSampleRate); why.isNotEmpty())
            return fail (path, why);
        // A load that succeeded can still leave a notice in this text; when it is empty nothing is
        // printed.
        warn (path, processor->getLoadError());

        if (processor->numChannels > 2)
            err << "tamberlo-render: " << quotableOnOneLine (path.toStdString()) << ": " << processor->numChannels
                << " channels; the master is made from the first two" << std::endl;

        const double seconds = processor->numSamples / processor->sourceSampleRate;
        if (options.selection && options.selection->first >= seconds)
            return fail (path, "the selection starts after the end of the track (" + juce::String (seconds, 2) + " s)");
        const auto mastering = masteringSettings (seconds);
        if (mastering.useSelection)
        {
            // The live chain's preview plays the processor's selection.
            processor->setSelectionUsed (true);
            processor->setSelectionRange (mastering.selectionStart, mastering.selectionEnd);
        }
        processor->processedSampleRate = options.rate;
        // The run reads its settings from here and not from the shared control table, so that
        // several inputs can run at once.
        processor->fixedRunSettings = mastering;
        processor->truePeakDetector = options.peakDetector;
        const auto settings = exportSettings (path, input);
        // Asked before the run, as the answer depends only on the settings and the rate.
        if (const auto why = settings.refusal (options.rate > 0.0 ? options.rate : processor->sourceSampleRate); why.isNotEmpty())
            return fail (path, why);

        processor->referenceEvaluation = options.reference;

        // The summary's figures of the source, measured beside the run; the master's are taken
        // from the samples as they are written.
        const bool summary = options.json || ! options.quiet;
        std::future<AudioAnalysis> sourceFigures;
        // Takes its own share of the source buffer, so it does not depend on the processor keeping
        // it. The future of std::async waits in its destructor, so a return before get() still
        // waits for the measurement to end.
        if (summary)
            sourceFigures = std::async (std::launch::async, [source = processor->sourceBuffer, rate = processor->sourceSampleRate]
                                        { return AudioAnalysis::measure (*source, rate); });

        if (options.preview)
            renderPreview (*processor);
        else
        {
            const bool showProgress = ! options.quiet && onProgress == nullptr;
            if (showProgress && ! errIsTerminal)
                err << fileNameOf (input) << std::endl;

            // The engine's diagnostic lines would mix with the results on standard output.
            std::ostream discarded (nullptr);
            // Declared before the job, which calls it from its own thread, so that it is destroyed
            // after it.
            RenderProgress progress (err, showProgress, errIsTerminal, onProgress);
            BackgroundJob job (discarded);
            // The pointer to progress is kept for the whole job; join() below ends its use before
            // the outcome is read.
            if (! job.start (BackgroundJob::process (processor), &progress))
                return fail (path, "no thread could be started for the run");
            job.join();
            // A run that was stopped has no error text of its own, so one is supplied.
            if (progress.outcome.kind != JobOutcome::done)
                return fail (path, progress.outcome.error.isNotEmpty() ? progress.outcome.error : juce::String ("the run was stopped"));
            if (showProgress && errIsTerminal)
            {
                drawBar (err, "Done", 1.0f);
                err << std::endl;
            }
        }

        const auto& master = *processor->processedBuffer;
        // Made with no channels when there is no summary, and then never fed.
        AudioAnalysis::Meter masterMeter (summary ? master.getNumChannels() : 0, processor->processedSampleRate);
        AudioExportWriter::BlockWritten measureMaster;
        // Fed with the blocks as they are written, so the figures are those of the file's samples
        // after dither and word length, without reading the file back.
        if (summary)
            measureMaster = [&masterMeter] (const float* const* channels, int n) { masterMeter.add (channels, n); };
        const auto result = AudioExportWriter::write (master, processor->processedSampleRate, output, settings, {}, measureMaster);
        if (! result.ok)
            return fail (path, result.error);
        if (! publish (path, output))
            return false;

        written.add (output);
        const auto& loudness = processor->runLoudness;
        sayShortfall (path, loudness);

        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // get() waits for the source's figures if they are not ready. The future has been started
        // only when summary is set, so it must not be asked otherwise.
        if (summary)
            report (input, output, sourceFigures.get(), masterMeter.result(), &loudness, elapsed, &result);
        return true;
    }
};

// Decided before any work, so that every --jobs writes the same masters: an input whose output
// an earlier input writes, or that an earlier input's output would replace, is refused (its
// reason; empty for an input that runs). An earlier input writes nothing when its output is
// its own input, or exists and --force is not given.
std::vector<juce::String> planRefusals (const Session& session, std::vector<juce::String> refusals)
{
    // Goes through the inputs in order with nothing but file identities, and adds to the refusals
    // that came in for unreadable paths. Inputs "x/song.wav" and "y/song.flac" with one output
    // folder share an output, so the second is refused if the first will write.
    const auto& inputs = session.options.inputs;
    std::vector<FileIdentity> ins, outs;
    std::vector<juce::File> outputs;
    for (const auto& path : inputs)
    {
        const auto input = absolute (path);
        outputs.push_back (session.outputFor (input));
        ins.push_back (FileIdentity::of (input));
        outs.push_back (session.identityOf (outputs.back()));
    }
    std::vector<bool> writes (inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // Stops at the first reason found, and does not look at all when the input was already
        // refused.
        for (size_t k = 0; k < i && refusals[i].isEmpty(); ++k)
        {
            // An earlier input that writes nothing takes no name, so it cannot stand in the way of
            // this one.
            if (! writes[k])
                continue;
            if (outs[k] == outs[i])
                refusals[i] = outputs[i].getFullPathName() + " was already written by an earlier input of this run";
            else if (outs[k] == ins[i])
                refusals[i] = "the master of an earlier input of this run (" + outputs[k].getFullPathName()
                              + ") would replace this input; it is not mastered";
        }
        // Settled after the input's own refusal, since later inputs read it. By this rule a
        // refused input leaves its output free for a later one.
        writes[i] = refusals[i].isEmpty() && outs[i] != ins[i] && (session.options.force || ! session.outputExists (outputs[i]));
    }
    return refusals;
}

// Several inputs at once, each through its own session so that nothing is shared but the
// settings: every output is the file a one-at-a-time run writes. Messages come out in the
// order of the inputs; on a terminal each input has a progress line while the batch runs.
int renderBatch (Session& session, int jobs, const std::vector<juce::String>& refusals)
{
    const auto& inputs = session.options.inputs;
    const int count = (int) inputs.size();
    // One input's worker and what it produces. ok is a plain bool: the worker sets it before
    // finished, and the loop reads it after seeing finished, which orders the two. stage and
    // fraction change during the run and are under progressLock. Held by pointer, as atomics and
    // mutexes cannot be moved.
    struct Slot
    {
        juce::File output;
        std::ostringstream out, err;
        std::thread worker;
        std::atomic<bool> started { false }, finished { false };
        bool ok = false, reported = false;
        std::mutex progressLock;
        std::string stage;
        float fraction = 0.0f;
    };
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < count; ++i)
    {
        slots.push_back (std::make_unique<Slot>());
        slots.back()->output = session.outputFor (absolute (inputs[(size_t) i]));
    }

    // Decides how messages come out: with bars they are kept to the end, without them they are
    // printed as soon as their turn comes.
    const bool bars = session.errIsTerminal && ! session.options.quiet;
    int status = 0, next = 0, running = 0, linesDrawn = 0;
    // Workers count their ends here, so that the loop wakes at once instead of at its next tick.
    std::mutex endLock;
    std::condition_variable ended;
    int ends = 0, endsSeen = 0;
    auto draw = [&]
    {
        if (! bars)
            return;
        // Moves the cursor up over the lines of the last drawing, so that the block is redrawn in
        // place. Anything else printed in between would shift it.
        if (linesDrawn > 0)
            session.err << "\033[" << linesDrawn << "A";
        for (int i = 0; i < count; ++i)
        {
            auto& slot = *slots[(size_t) i];
            std::string stage;
            float fraction = 0.0f;
            {
                // Copied under the lock and drawn outside it, so that a slow terminal does not
                // hold up a worker.
                std::lock_guard<std::mutex> guard (slot.progressLock);
                stage = slot.stage;
                fraction = slot.fraction;
            }
            if (! slot.started)
                stage = "waiting";
            else if (slot.finished)
                stage = slot.ok ? "Done" : "failed";
            // A failed input keeps its bar where the work stopped; only a successful one is shown
            // full.
            drawBar (session.err, stage + "  " + session.fileNameOf (absolute (inputs[(size_t) i])),
                     slot.finished && slot.ok ? 1.0f : fraction);
            session.err << "\n";
        }
        session.err << std::flush;
        linesDrawn = count;
    };

    // Reports finished inputs in order; an input waits for every earlier one.
    int reportedUpTo = 0;
    auto report = [&]
    {
        // Stops at the first unfinished input: if input 3 ends before input 2, its messages wait.
        // With bars it does nothing, since text would break into the redrawn block.
        while (reportedUpTo < count && slots[(size_t) reportedUpTo]->finished && ! bars)
        {
            auto& slot = *slots[(size_t) reportedUpTo++];
            session.out << slot.out.str() << std::flush;
            session.err << slot.err.str() << std::flush;
        }
    };

    for (;;)
    {
        for (auto& slot : slots)
            if (slot->started && slot->finished && slot->worker.joinable())
            {
                slot->worker.join();
                --running;
                if (slot->ok)
                    session.written.add (slot->output);
                else
                    status = 1;
            }

        // Start inputs in order while there is room; the plan has refused every input whose
        // output another one takes, so none waits for another.
        while (next < count && running < jobs)
        {
            auto& slot = *slots[(size_t) next];
            if (refusals[(size_t) next].isNotEmpty())
            {
                // A bare session is enough: render() returns at the refusal before it needs
                // presets or controls. It runs on this thread, only to put the message in the slot
                // like any other.
                Session own { session.options, slot.out, slot.err, false, {}, {}, {}, {}, {}, {}, {}, {}, session.names };
                slot.started = true;
                slot.ok = own.render (inputs[(size_t) next], refusals[(size_t) next]);
                slot.finished = true;
                status = 1;
                ++next;
                continue;
            }

            slot.started = true;
            ++running;
            const auto input = inputs[(size_t) next];
            auto* s = &slot;
            // A copy for the worker, because this thread adds to the session's list while workers
            // run.
            const auto written = session.written;
            slot.worker = std::thread ([&session, s, input, written, &endLock, &ended, &ends]
            {
                // Told that its error stream is no terminal: it writes to a string, where the
                // codes of a redrawn bar would be noise.
                Session own { session.options, s->out, s->err, false, session.presets, session.presetName, session.controls, session.target, written, {}, session.reference, {}, session.names };
                // Without a terminal the callback stays empty, and the input writes its stage
                // lines into its own buffer.
                if (session.errIsTerminal)
                    own.onProgress = [s] (const std::string& stage, float fraction)
                    {
                        std::lock_guard<std::mutex> guard (s->progressLock);
                        s->stage = stage;
                        s->fraction = fraction;
                    };
                s->ok = own.render (input);
                // Set before the count goes up, so that a loop woken by the count finds this slot
                // finished.
                s->finished = true;
                {
                    const std::lock_guard<std::mutex> held (endLock);
                    ++ends;
                }
                ended.notify_one();
            });
            ++next;
        }

        report();
        draw();
        // Tested after reporting and drawing, so that the last state is shown before the loop
        // ends.
        if (next >= count && running == 0)
            break;
        // Bars are redrawn at least every 50 ms.
        std::unique_lock<std::mutex> held (endLock);
        // A worker that ended after the scan above has already changed ends, so the wait returns
        // at once and no end is missed.
        ended.wait_for (held, std::chrono::milliseconds (50), [&] { return ends != endsSeen; });
        // Still under the lock, so that it records just the count the wait saw.
        endsSeen = ends;
    }

    for (auto& slot : slots)
        if (slot->worker.joinable())
            slot->worker.join();
    // The bars stand finished by now, so the messages can follow below them in the order of the
    // inputs.
    if (bars)
    {
        for (auto& slot : slots)
        {
            session.out << slot->out.str();
            session.err << slot->err.str();
        }
        session.out << std::flush;
    }
    else
    {
        report();
    }
    return status;
}

// A preset as --list-presets prints it in JSON, its controls rounded as settingsVar() rounds them;
// a preset without a loudness target has no such key.
juce::var presetVar (const Preset& p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", p.name);
    o->setProperty ("version", p.version);
    o->setProperty ("protected", p.isProtected);
    auto* c = new juce::DynamicObject();
    for (const auto& spec : controlSpecs())
        c->setProperty (spec.name, std::round ((double) p.controls[(size_t) spec.slot] * 1.0e6) / 1.0e6);
    o->setProperty ("controls", juce::var (c));
    if (p.targetLufs)
        o->setProperty ("targetLufs", *p.targetLufs);
    return juce::var (o);
}
}

// The path arguments given as bytes that are no text, replaced in options by paths the program
// can use. An input that cannot be opened gets its refusal; false (its line said) when a
// reference or an output folder cannot be.
bool reachByteNamedPaths (RenderOptions& options, ByteNamedPaths& names, std::vector<juce::String>& unreadable, std::ostream& err)
{
    juce::String why;
    for (size_t i = 0; i < options.inputs.size() && i < options.inputBytes.size(); ++i)
    {
        const auto& bytes = options.inputBytes[i];
        // Empty bytes mark a path that was text already and stays as it is.
        if (bytes.empty())
            continue;
        options.inputs[i] = names.openFile (bytes, why);
        if (options.inputs[i].isEmpty())
        {
            // The input keeps its place, so that options.inputs and unreadable still match by
            // index; the placeholder gives its messages a readable name.
            options.inputs[i] = names.placeholder (bytes);
            unreadable[i] = "cannot read: the file does not exist or cannot be opened (" + why + ")";
        }
    }
    if (! options.matchFileBytes.empty())
    {
        options.matchFile = names.openFile (options.matchFileBytes, why);
        if (options.matchFile.isEmpty())
        {
            err << "tamberlo-render: cannot read the reference " << quotableOnOneLine (options.matchFileBytes) << ": "
                << why << std::endl;
            // Without its reference no input could be mastered as asked, so the whole run ends
            // here, unlike for an unreadable input.
            return false;
        }
    }
    // One helper for the output folder and the output file. For the file it is its folder that has
    // to be opened, hence "of" in the message; the file itself need not exist.
    const auto reachFolder = [&] (const std::string& bytes, juce::String& path, bool isFolder)
    {
        if (bytes.empty())
            return true;
        path = isFolder ? names.openFolder (bytes, why) : names.outputPath (bytes, why);
        if (path.isEmpty())
            err << "tamberlo-render: the output folder " << (isFolder ? "" : "of ") << quotableOnOneLine (bytes) << " cannot be opened ("
                << why << ")" << std::endl;
        return path.isNotEmpty();
    };
    // The second is not tried when the first fails, so one line is said.
    return reachFolder (options.outDirBytes, options.outDir, true) && reachFolder (options.outFileBytes, options.outFile, false);
}

// Does the run once paths are usable: measuring and listing return early, and mastering goes on to
// settle its settings in rising order of say: preset, reference, --target, --set. unreadable has
// one entry per input, empty for those that can be opened.
int renderWith (const RenderOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal, const ByteNamedPaths& names,
                const std::vector<juce::String>& unreadable)
{
    Session session { options, out, err, errIsTerminal, {}, {}, {}, {}, {}, {}, {}, {}, &names };

    if (options.analyze)
    {
        // A file that fails does not stop the next ones; it only makes the status 1.
        int status = 0;
        for (size_t i = 0; i < options.inputs.size(); ++i)
        {
            const bool ok = unreadable[i].isEmpty() ? session.analyse (options.inputs[i]) : session.fail (options.inputs[i], unreadable[i]);
            if (! ok)
                status = 1;
        }
        return status;
    }

    // The program's own preset store, loaded as the program loads it at start.
    {
        // The store loads its presets into a processor, which is here just to receive them and
        // goes at the end of the block; the list is copied out first.
        auto store = std::make_shared<IProcessor>();
        std::ostream discarded (nullptr);
        PresetStore presetStore (getPresetFile(), discarded);
        if (const auto note = presetFolderNote(); note.isNotEmpty())
        {
            // With no preset file at all the reason is handed to the store; with one elsewhere,
            // the user is told about it here.
            if (presetStore.getFile() == juce::File())
                presetStore.setNoFolderReason (note);
            else
                err << "tamberlo-render: " << note << " for the preset file" << std::endl;
        }
        presetStore.load (*store);
        session.presets = store->presets;
    }

    if (options.listPresets)
    {
        if (options.json)
        {
            juce::Array<juce::var> list;
            for (const auto& p : session.presets)
                list.add (presetVar (p));
            out << juce::JSON::toString (list, true) << std::endl;
        }
        else
        {
            for (const auto& p : session.presets)
                out << p.name << (p.isProtected ? "" : " (user)") << std::endl;
        }
        return 0;
    }

    // Points into session.presets, so that list must not change while it is in use.
    const Preset* chosen = nullptr;
    if (options.preset.isNotEmpty())
    {
        // The exact name is tried over the whole list before case is ignored: with presets "Warm"
        // and "warm", asking for "warm" gets the second and asking for "WARM" the first.
        for (const auto& p : session.presets)
            if (p.name == options.preset)
            {
                chosen = &p;
                break;
            }
        if (chosen == nullptr)
            for (const auto& p : session.presets)
                if (p.name.equalsIgnoreCase (options.preset))
                {
                    chosen = &p;
                    break;
                }
        if (chosen == nullptr)
        {
            err << "tamberlo-render: no preset named \"" << quotableOnOneLine (options.preset.toStdString()) << "\" (see --list-presets)" << std::endl;
            return 2;
        }
    }
    else if (! session.presets.empty())
    {
        // With no preset named, the first of the list is used.
        chosen = &session.presets.front();
    }

    if (chosen != nullptr)
    {
        session.controls = chosen->controls;
        session.presetName = chosen->name;
        session.target = chosen->targetLufs;
    }
    // A match aims at the reference's loudness unless a target is given.
    std::optional<ReferenceMatch> reference;
    if (options.matchFile.isNotEmpty())
    {
        juce::String why;
        reference = ReferenceMatch::load (absolute (options.matchFile), why);
        if (! reference)
        {
            err << "tamberlo-render: " << quotableOnOneLine (why.toStdString()) << std::endl;
            return 1;
        }
        // Points at the local above, which lives until this function returns; the batch joins its
        // threads before that.
        session.reference = &*reference;
        session.target = reference->targetLufs;
    }
    // After the reference, so that a given target wins over the reference's loudness.
    if (options.target)
        session.target = *options.target;
    // Last of all, so that single controls override what the preset set.
    for (const auto& [slot, value] : options.sets)
        session.controls[(size_t) slot] = value;

    // The live chain of a preview reads the control table; written here once, before any
    // input's thread starts. The offline runs take their settings as an argument.
    controlTable.setAll (session.controls);
    controlTable.setLoudnessTarget (session.target);
    // Before the first render, as the plan looks at which outputs already exist and those answers
    // change once masters are written.
    const auto refusals = planRefusals (session, unreadable);
    // Temporaries a killed run left in the output folders go before new ones are made.
    juce::StringArray folders;
    // Folders are gathered without duplicates, so that one shared by many inputs is cleaned once.
    for (const auto& input : options.inputs)
        folders.addIfNotAlreadyThere (session.outputFor (absolute (input)).getParentDirectory().getFullPathName());
    for (const auto& folder : folders)
        StaleTemporaries::remove (juce::File (folder));

    // An album is one job with one level decision, so the number of jobs plays no part in it.
    if (options.album)
        return session.renderAlbum (refusals) ? 0 : 1;
    // hardware_concurrency() may return 0 when it does not know, so at least one job is made sure
    // of.
    const int jobs = options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
    // A single input is rendered directly and draws its own progress, since there is nothing to
    // run beside it.
    if (jobs > 1 && options.inputs.size() > 1)
        return renderBatch (session, jobs, refusals);

    int status = 0;
    // Later inputs are still mastered after one fails; the status remembers the failure.
    for (size_t i = 0; i < options.inputs.size(); ++i)
        if (! session.render (options.inputs[i], refusals[i]))
            status = 1;
    return status;
}

// The entry point: parses, answers --help and --version, and runs the rest on the given streams.
// It returns the exit status and writes nothing but through out and err, with 2 for arguments that
// do not parse.
int runRenderCommand (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    const auto parsed = parseRenderOptions (args);
    if (! parsed.error.empty())
    {
        // One line: the whole usage would push the reason off the screen.
        err << "tamberlo-render: " << parsed.error << " (try --help)\n";
        return 2;
    }
    if (parsed.options.help)
    {
        out << renderUsage();
        return 0;
    }
    if (parsed.options.version)
    {
        out << "tamberlo-render " << applicationVersion << "\n";
        return 0;
    }

    // A copy, because paths given as bytes are replaced in it. names is declared before whatever
    // uses its paths and keeps their descriptors open to the end of the run.
    auto options = parsed.options;
    ByteNamedPaths names;
    std::vector<juce::String> unreadable (options.inputs.size());
    if (! reachByteNamedPaths (options, names, unreadable, err))
        return 1;
    // With plain text paths nothing needs translating, so the streams are used directly and no
    // line is held back.
    if (names.isEmpty())
        return renderWith (options, out, err, errIsTerminal, names, unreadable);
    // Messages and figures show those paths as their bytes, not as the program reaches them.
    ShownPathsStream shownOut (out, names, options.json), shownErr (err, names, false);
    // The wrapping streams are destroyed after this call returns and pass on any last unfinished
    // line. Only standard output is escaped for JSON; the messages on err stay plain text.
    return renderWith (options, shownOut, shownErr, errIsTerminal, names, unreadable);
}
