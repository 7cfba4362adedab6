/*
 * Measures the same region of two recordings on a worker thread and shows the figures as text. A
 * call to measure starts the worker and a timer; the worker leaves its figures in result under
 * resultLock, and the timer joins it and moves them to shown, which the text methods and paint
 * read. The generation number ties a result to its request: clear raises it, so figures of an
 * earlier request are dropped.
 */
#include "ui/displays/MasterFigures.h"

#include <cmath>

namespace Components::Modules
{

namespace
{
constexpr float noValue = -300.0f;

juce::String level (float db, int decimals = 1, bool sign = false)
{
    // Written as a negation so that NaN, for which each comparison is false, also ends up here.
    if (! (db > noValue) || ! std::isfinite (db))
        return "-inf";
    // The number brings its own minus, so only a plus has to be added: 0.3 becomes +0.3.
    return (sign && db > 0.0f ? "+" : "") + juce::String (db, decimals);
}

juce::String line (const char* name, const AudioAnalysis& a)
{
    return juce::String (name) + "  " + level (a.integratedLufs) + " LUFS   " + juce::String (a.loudnessRange, 1) + " LU   "
           + level (a.samplePeakDb, 1, true) + " dBFS   " + level (a.truePeakDb, 1, true) + " dBTP";
}

// The region [from, to) of a buffer, as fractions, without copying.
AudioAnalysis measureRegion (const juce::AudioBuffer<float>& buffer, double rate, double from, double to)
{
    const int length = buffer.getNumSamples();
    // With 480000 samples, 0.25 to 0.5 gives 120000 to 240000. The end is limited to start or
    // later, so a reversed range yields an empty region.
    const int start = juce::jlimit (0, length, (int) (from * length));
    const int end = juce::jlimit (start, length, (int) (to * length));
    std::vector<float*> channels ((size_t) buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels[(size_t) c] = const_cast<float*> (buffer.getReadPointer (c)) + start;
    // Refers to the samples of buffer, so that must outlive it. The const_cast above only
    // satisfies the constructor; the region itself is const.
    const juce::AudioBuffer<float> region (channels.data(), buffer.getNumChannels(), end - start);
    return AudioAnalysis::measure (region, rate);
}
} // namespace

MasterFigures::MasterFigures()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

MasterFigures::~MasterFigures()
{
    stopTimer();
    // Lets a running worker skip its second measurement, which shortens the wait. The join is
    // needed because the worker uses this object, and destroying a joinable std::thread ends the
    // program.
    generation.fetch_add (1);
    join();
}

void MasterFigures::join()
{
    if (worker.joinable())
        worker.join();
}

void MasterFigures::measure (std::shared_ptr<juce::AudioBuffer<float>> source, double sourceRate,
                             std::shared_ptr<juce::AudioBuffer<float>> master, double masterRate,
                             double from, double to, float ceilingDb, bool truePeakOn)
{
    // Comes before the null check, so a missing buffer also blanks the display, and before the
    // join, so an outdated run can stop early.
    clear();
    if (source == nullptr || master == nullptr)
        return;

    // A run still measuring finishes first; its result is dropped by its generation.
    join();
    const int mine = generation.load();
    // Set before the thread starts; set afterwards, it could overwrite the false of a quick worker
    // and keep the timer polling for ever.
    running = true;
    // The shared pointers are captured by value and keep both buffers alive until the worker is
    // done.
    worker = std::thread ([this, mine, source, sourceRate, master, masterRate, from, to, ceilingDb, truePeakOn]
    {
        Figures f;
        f.source = measureRegion (*source, sourceRate, from, to);
        if (generation.load() == mine)
            f.master = measureRegion (*master, masterRate, from, to);
        f.ceilingDb = ceilingDb;
        f.truePeakOn = truePeakOn;
        {
            std::lock_guard<std::mutex> guard (resultLock);
            result = f;
            resultGeneration = mine;
        }
        // Cleared last, so a timer tick that sees false finds the result already stored.
        running = false;
    });
    startTimer (50);
}

void MasterFigures::clear()
{
    generation.fetch_add (1);
    shown.reset();
    repaint();
}

void MasterFigures::timerCallback()
{
    if (running.load())
        return;
    stopTimer();
    // The worker has nothing left to do but return, so this hardly blocks the message thread.
    join();

    std::lock_guard<std::mutex> guard (resultLock);
    // A mismatch means clear was called in the meantime; shown then stays empty.
    if (result && resultGeneration == generation.load())
        shown = result;
    result.reset();
    repaint();
}

juce::String MasterFigures::sourceLine() const { return shown ? line ("SOURCE", shown->source) : juce::String(); }
juce::String MasterFigures::masterLine() const { return shown ? line ("MASTER", shown->master) : juce::String(); }

juce::String MasterFigures::warningText() const
{
    return shown ? AudioAnalysis::truePeakWarning (shown->master.truePeakDb, shown->ceilingDb, shown->truePeakOn) : juce::String();
}

void MasterFigures::paint (juce::Graphics& g)
{
    if (! shown)
        return;

    // The upper half holds the two lines side by side, the lower half the warning across the full
    // width.
    const auto half = getLocalBounds().withHeight (getHeight() / 2);
    g.setFont (11.0f);
    g.setColour (juce::Colour (0xFFB4B4B4));
    g.drawText (sourceLine(), half.withWidth (getWidth() / 2), juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText (masterLine(), half.withTrimmedLeft (getWidth() / 2), juce::Justification::centredLeft, true);

    const auto warning = warningText();
    if (warning.isNotEmpty())
    {
        g.setColour (juce::Colour (0xFFEEA028));
        g.drawText (warning, getLocalBounds().withTrimmedTop (getHeight() / 2), juce::Justification::centredLeft, true);
    }
}

} // namespace Components::Modules
