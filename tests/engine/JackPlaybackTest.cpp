#include "EngineTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

using namespace enginetest;

namespace
{
juce::File findOnPath (const juce::String& name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (dir) ? juce::File (dir).getChildFile (name) : juce::File();
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}

// Sets an environment variable for the scope's life; children started meanwhile inherit it.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const juce::String& value) : name (n)
    {
        if (const char* old = getenv (n))
            previous = old, hadPrevious = true;
        setenv (n, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (hadPrevious)
            setenv (name, previous.c_str(), 1);
        else
            unsetenv (name);
    }
    const char* name;
    std::string previous;
    bool hadPrevious = false;
};

// A child process whose output goes to a log file. Ended with SIGTERM (then SIGKILL) when the
// object goes, so a failing test never leaves it running.
class Child
{
public:
    Child (const juce::StringArray& args, const juce::File& log) : logFile (log)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        std::vector<std::string> strings;
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Child() { stop(); }

    bool started() const { return pid > 0; }

    // Exit status, or -1 if the process is still running after timeoutMs.
    int waitForExit (int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (pid > 0 && ! exited)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return exitStatus;
    }

    void stop()
    {
        if (pid <= 0 || exited)
            return;
        kill (pid, SIGTERM);
        if (waitForExit (5000) < 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            exited = true;
        }
    }

    juce::String log() const { return logFile.loadFileAsString(); }

private:
    juce::File logFile;
    pid_t pid = -1;
    bool exited = false;
    int exitStatus = -1;
};

constexpr double deviceRate = 48000.0;
constexpr double tones[] = { 440.0, 587.33 };

// The same two tones in time at any rate: left at `level` per tone, right at half that.
std::shared_ptr<juce::AudioBuffer<float>> twoTones (double rate, float level)
{
    const int length = (int) (10.0 * rate);
    auto b = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (double f : tones)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * f * i / rate);
        b->setSample (0, i, level * (float) x);
        b->setSample (1, i, 0.5f * level * (float) x);
    }
    return b;
}

double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / n);
}
}

// A generated track played by the player through the engine on a real JACK device (dummy
// driver, no sound card) and recorded from the engine's ports: pitch, level and the A/B
// switch keeping the time.
TEST (JackPlayback, PlayerOutputRecordedFromJackMatchesTheTrack)
{
    const auto jackd = findOnPath ("jackd"), jackWait = findOnPath ("jack_wait"), jackRec = findOnPath ("jack_rec");
    ASSERT_TRUE (jackd.existsAsFile() && jackWait.existsAsFile() && jackRec.existsAsFile())
        << "jackd, jack_wait or jack_rec not found on PATH: the end-to-end playback test needs the jackd2 package "
           "(scripts/install-deps installs it)";

    testaudio::TempFolder temp;
    const juce::String server = "tamberlo-test-" + juce::String ((int) getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    ScopedEnvironment serverName ("JACK_DEFAULT_SERVER", server);

    Child jack ({ jackd.getFullPathName(), "-n", server, "-r", "-d", "dummy", "-r", "48000", "-p", "512" }, temp.file ("jackd.log"));
    ASSERT_TRUE (jack.started()) << "jackd could not be started";
    {
        Child wait ({ jackWait.getFullPathName(), "-s", server, "-w", "-t", "10" }, temp.file ("wait.log"));
        ASSERT_EQ (wait.waitForExit (15000), 0) << "the JACK server did not come up:\n" << jack.log();
    }

    {
        Rig rig;
        rig.load (twoTones (44100.0, 0.2f), 44100.0);
        rig.processor->processedBuffer = twoTones (deviceRate, 0.1f);
        rig.processor->processedSampleRate = deviceRate;
        rig.player.processedButton.setEnabled (true);
        rig.player.playback.volume = 0.8f;

        auto& devices = rig.engine->deviceManager;
        devices.initialiseWithDefaultDevices (0, 2);
        devices.setCurrentAudioDeviceType ("JACK", true);
        auto* device = devices.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << "no JACK device opened";
        ASSERT_EQ (device->getTypeName(), "JACK");
        devices.addAudioCallback (rig.engine.get());
        EXPECT_EQ (rig.engine->deviceSampleRate.load(), deviceRate);
        ASSERT_NE (rig.engine->getVisualContext(), nullptr);

        rig.play();
        ASSERT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::playing);

        const auto recording = temp.file ("out.wav");
        Child rec ({ jackRec.getFullPathName(), "-f", recording.getFullPathName(), "-d", "3", "-b", "24", "Tamberlo II:out_1", "Tamberlo II:out_2" },
                   temp.file ("rec.log"));
        ASSERT_TRUE (rec.started());
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        rig.player.buttonClicked (&rig.player.processedButton);
        ASSERT_EQ (rec.waitForExit (20000), 0) << rec.log();
        EXPECT_GT (rig.engine->getVisualContext()->peaks[1].load(), 0.1f);
        rig.engine->stopDevice();

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (recording));
        ASSERT_NE (reader, nullptr) << rec.log();
        ASSERT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, deviceRate);
        const int length = (int) reader->lengthInSamples;
        ASSERT_GE (length, (int) (2.5 * deviceRate));
        juce::AudioBuffer<float> out (2, length);
        reader->read (&out, 0, length, 0, true, true);

        // Where "B" (half the level) took over: the first quiet block after sound. A plays at
        // 0.16 RMS on the left, B at 0.08.
        constexpr int step = 960;
        int firstLoud = -1, switchBlock = -1;
        for (int b = 0; b + step <= length && switchBlock < 0; b += step)
        {
            const double level = rms (out.getReadPointer (0, b), step);
            if (firstLoud < 0 && level > 0.12)
                firstLoud = b;
            else if (firstLoud >= 0 && level < 0.12)
                switchBlock = b;
        }
        ASSERT_GE (firstLoud, 0) << "the recording is silent";
        ASSERT_GE (switchBlock, 0) << "the switch to B is not in the recording";

        constexpr int window = 9600;
        const int aStart = switchBlock - 2 * step - window;
        const int bStart = switchBlock + 2 * step;
        ASSERT_GE (aStart, firstLoud) << "too little of A was recorded: sound from " << firstLoud << ", B from " << switchBlock;
        ASSERT_LE (bStart + window, length) << "too little of B was recorded";

        for (int c = 0; c < 2; ++c)
        {
            const float* x = out.getReadPointer (c);
            const double a = (c == 0 ? 0.2 : 0.1) * 0.8;
            for (double f : tones)
            {
                const auto beforeSwitch = fitTone (x, aStart, window, f, deviceRate);
                const auto afterSwitch = fitTone (x, bStart, window, f, deviceRate);
                EXPECT_NEAR (beforeSwitch.amplitude, a, a * 0.04) << "A, channel " << c << ", " << f << " Hz";
                EXPECT_NEAR (afterSwitch.amplitude, a * 0.5, a * 0.5 * 0.04) << "B, channel " << c << ", " << f << " Hz";
                // Same time on both sides of the switch: the tone's phase runs on unbroken.
                EXPECT_LT (angleBetween (beforeSwitch.phase, afterSwitch.phase), 0.1) << "channel " << c << ", " << f << " Hz";

                // Pitch: the phase drift between the two halves of each window.
                for (int start : { aStart, bStart })
                {
                    const auto first = fitTone (x, start, window / 2, f, deviceRate);
                    const auto second = fitTone (x, start + window / 2, window / 2, f, deviceRate);
                    const double drift = std::remainder (second.phase - first.phase, 2.0 * juce::MathConstants<double>::pi);
                    const double error = drift / (2.0 * juce::MathConstants<double>::pi * (window / 2) / deviceRate);
                    EXPECT_LT (std::abs (error), 0.2) << "pitch off by " << error << " Hz at " << f << " Hz, channel " << c;
                }
            }
        }
    }

    jack.stop();
}
