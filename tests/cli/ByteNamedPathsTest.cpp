#include "cli/ByteNamedPaths.h"
#include "cli/OutputReservation.h"
#include "base/ValueFormat.h"
#include "support/RenderRun.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A temporary folder whose files may have names of any bytes, which juce::File can neither name
// nor remove: they are removed here, before the folder goes.
struct BytesFolder
{
    testaudio::TempFolder temp;
    const std::string root = temp.folder.getFullPathName().toStdString();

    ~BytesFolder() { ::nftw (root.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS); }
    static int removeOne (const char* p, const struct stat*, int, FTW*) { return ::remove (p), 0; }

    std::string operator/ (const std::string& name) const { return root + "/" + name; }

    // Every name under the folder, sub-folders' as "folder/name".
    std::set<std::string> names (const std::string& under = {}) const
    {
        std::set<std::string> found;
        DIR* dir = ::opendir ((root + "/" + under).c_str());
        if (dir == nullptr)
            return found;
        while (const dirent* e = ::readdir (dir))
        {
            const std::string name = under + e->d_name;
            if (std::string (e->d_name) == "." || std::string (e->d_name) == "..")
                continue;
            found.insert (name);
            struct stat info;
            if (::lstat ((root + "/" + name).c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                for (const auto& inner : names (name + "/"))
                    found.insert (inner);
        }
        ::closedir (dir);
        return found;
    }
};

std::string bytesOf (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

// A short song, written under a name juce::File can take and renamed to one of any bytes.
void makeSong (const BytesFolder& folder, const std::string& name, double frequency, double seconds = 0.5)
{
    const auto made = folder.temp.file ("making.wav");
    ASSERT_TRUE (testaudio::writeAudio (made, testaudio::sine (2, (int) (seconds * 44100.0), 44100.0, frequency, 0.5f), 44100.0, 16));
    ASSERT_EQ (std::rename (made.getFullPathName().toRawUTF8(), (folder / name).c_str()), 0);
}

bool isText (const std::string& s) { return isWellFormedUtf8 (s.data(), s.size()); }

// The same name with each byte past ASCII as an 'x'.
std::string plain (std::string name)
{
    for (auto& c : name)
        if ((unsigned char) c >= 0x80)
            c = 'x';
    return name;
}

// At the lowest quality: these tests are about names, not sound.
rendertest::Run render (std::vector<std::string> args)
{
    args.insert (args.end(), { "--set", "quality=0" });
    return rendertest::render (args);
}
}

TEST (ByteNamedPaths, ShowsThePathsItReachesAsTheirBytes)
{
    BytesFolder folder;
    const auto name = folder / "caf\xe9.wav";
    std::ofstream (name) << "song";
    ByteNamedPaths paths;
    juce::String why;
    const auto reached = paths.openFile (name, why);
    ASSERT_TRUE (reached.startsWith ("/proc/self/fd/")) << why;
    EXPECT_EQ (juce::File (reached).loadFileAsString(), "song");
    const auto opened = paths.opened (juce::File (reached));
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->folder, folder.temp.folder);
    EXPECT_EQ (opened->name, "caf\xe9.wav");
    EXPECT_TRUE (paths.openFile (folder / "gone\xe9.wav", why).isEmpty());
    EXPECT_EQ (why, "No such file or directory");

    // An output's name that is no text: one stand-in, the same each time; text stays itself.
    const auto standIn = paths.fileIn (folder.temp.folder, "m\xe4ster.wav");
    EXPECT_EQ (paths.fileIn (folder.temp.folder, "m\xe4ster.wav"), standIn);
    EXPECT_EQ (standIn.getParentDirectory(), folder.temp.folder);
    ASSERT_NE (paths.trueName (standIn), nullptr);
    EXPECT_EQ (*paths.trueName (standIn), "m\xe4ster.wav");
    EXPECT_EQ (paths.fileIn (folder.temp.folder, "text.wav"), folder.temp.file ("text.wav"));
    EXPECT_EQ (paths.trueName (folder.temp.file ("text.wav")), nullptr);

    // Another descriptor's path, or a longer number, is left as it is.
    const auto text = "a " + reached.toStdString() + ": b " + standIn.getFullPathName().toStdString() + " c " + reached.toStdString()
                      + "0 /proc/self/fd/";
    EXPECT_EQ (paths.shown (text, false), "a " + folder.root + "/caf\\xe9.wav: b " + folder.root + "/m\\xe4ster.wav c "
                                              + reached.toStdString() + "0 /proc/self/fd/");
    const auto json = "{\"file\": \"" + paths.shown (reached.toStdString(), true) + "\"}";
    ASSERT_TRUE (isText (json));
    EXPECT_EQ (juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size()))["file"].toString().toStdString(),
               readableBytes (name));
}

// A file whose name is not UTF-8 text masters as it does under a name of text: the same bytes
// under the name asked for (or the one made from the input's bytes), nothing else left in the
// folder, and the names shown as their bytes.
TEST (ByteNamedPaths, FilesNamedByAnyBytesAreMastered)
{
    struct Case
    {
        const char* label;
        std::vector<std::string> folders, inputs, args, outputs; // args: "@" starts a name in the folder
        std::string extra = {};
    };
    const std::vector<Case> cases = {
        { "the default name, from the input's bytes", {}, { "caf\xe9.wav" }, { "@caf\xe9.wav" }, { "caf\xe9.tamberlo.wav" } },
        { "-o of any bytes", {}, { "caf\xe9.wav" }, { "@caf\xe9.wav", "-o", "@m\xe4ster\xff.wav" }, { "m\xe4ster\xff.wav" } },
        { "-o of any bytes, an input of text", {}, { "song.wav" }, { "@song.wav", "-o", "@m\xe4ster\xff.wav" }, { "m\xe4ster\xff.wav" } },
        { "a folder of any bytes", { "d\xe9" }, { "d\xe9/song.wav" }, { "@d\xe9/song.wav" }, { "d\xe9/song.tamberlo.wav" } },
        { "--out-dir of any bytes", { "d\xe9" }, { "song.wav" }, { "@song.wav", "--out-dir", "@d\xe9" }, { "d\xe9/song.tamberlo.wav" } },
        { "in memory", {}, { "caf\xe9.wav" }, { "@caf\xe9.wav", "--true-peak-detector", "curve" }, { "caf\xe9.tamberlo.wav" } },
        { "a batch", {}, { "a\xe9.wav", "b\xe9.wav" }, { "@a\xe9.wav", "@b\xe9.wav", "--jobs", "2" },
          { "a\xe9.tamberlo.wav", "b\xe9.tamberlo.wav" } },
        { "an album", { "al\xe9" }, { "a\xe9.wav", "b.wav" }, { "@a\xe9.wav", "@b.wav", "--album", "-o", "@al\xe9" },
          { "al\xe9/a\xe9.tamberlo.wav", "al\xe9/b.tamberlo.wav" } },
        { "--match of any bytes", {}, { "caf\xe9.wav" }, { "@caf\xe9.wav", "--match", "@r\xe9" "f.wav" }, { "caf\xe9.tamberlo.wav" },
          "r\xe9" "f.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Run under these names, and under the same names made plain.
        std::vector<std::string> masters[2];
        for (const bool asText : { false, true })
        {
            const auto named = [asText] (const std::string& n) { return asText ? plain (n) : n; };
            BytesFolder folder;
            for (const auto& f : c.folders)
                ASSERT_EQ (::mkdir ((folder / named (f)).c_str(), 0700), 0);
            for (size_t i = 0; i < c.inputs.size(); ++i)
                makeSong (folder, named (c.inputs[i]), 440.0 + 110.0 * (double) i);
            if (! c.extra.empty())
                makeSong (folder, named (c.extra), 220.0, 3.5);
            std::vector<std::string> args;
            for (const auto& a : c.args)
                args.push_back (a[0] == '@' ? folder / named (a.substr (1)) : a);
            const auto before = folder.names();

            const auto run = render (args);
            ASSERT_EQ (run.status, 0) << run.err;
            auto after = before;
            for (const auto& o : c.outputs)
            {
                const auto output = folder / named (o);
                masters[asText].push_back (bytesOf (output));
                EXPECT_EQ (masters[asText].back().substr (0, 4), "RIFF");
                after.insert (named (o));
                EXPECT_NE (run.out.find (quotableOnOneLine (output)), std::string::npos) << run.out;
            }
            // Nothing else: no stand-in, reservation or temporary left behind.
            EXPECT_EQ (folder.names(), after);
            EXPECT_TRUE (isText (run.out) && isText (run.err));
            for (const auto* inner : { "/proc/self/fd/", ".tamberlo-name." })
                EXPECT_EQ ((run.out + run.err).find (inner), std::string::npos) << run.out << run.err;
        }
        ASSERT_EQ (masters[0].size(), c.outputs.size());
        for (size_t i = 0; i < c.outputs.size(); ++i)
            EXPECT_TRUE (masters[0][i] == masters[1][i]) << c.outputs[i];
    }
}

// The figures in JSON name the files as their bytes show, and stay UTF-8 text.
TEST (ByteNamedPaths, JsonShowsTheNamesBytes)
{
    BytesFolder folder;
    makeSong (folder, "caf\xe9.wav", 440.0);
    for (const bool analyse : { false, true })
    {
        const auto run = render ({ folder / "caf\xe9.wav", analyse ? "--analyze" : "--json", "--json" });
        ASSERT_EQ (run.status, 0) << run.err;
        ASSERT_TRUE (isText (run.out));
        const auto figures = juce::JSON::parse (juce::String::fromUTF8 (run.out.data(), (int) run.out.size()));
        const auto input = analyse ? figures["file"] : figures["input"]["file"];
        EXPECT_EQ (input.toString().toStdString(), folder.root + "/caf\\xe9.wav") << run.out;
        if (! analyse)
        {
            EXPECT_EQ (figures["output"]["file"].toString().toStdString(), folder.root + "/caf\\xe9.tamberlo.wav") << run.out;
        }
    }
}

// A warning about the file names it by its bytes too.
TEST (ByteNamedPaths, WarningsNameTheFileByItsBytes)
{
    BytesFolder folder;
    makeSong (folder, "caf\xe9.wav", 440.0);
    {
        // A tag chunk that claims more than the file holds.
        std::ofstream (folder / "caf\xe9.wav", std::ios::app | std::ios::binary).write ("LIST\xf0\xff\xff\x7f", 8);
    }
    const auto run = render ({ folder / "caf\xe9.wav", "--quiet" });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_NE (run.err.find (folder.root + "/caf\\xe9.wav: the tags of caf\\xe9.wav are damaged"), std::string::npos) << run.err;
}

// What is refused under a name of text is refused under one of bytes, with the name shown as
// its bytes, and nothing in the folder changes.
TEST (ByteNamedPaths, FilesNamedByAnyBytesAreRefusedAsOthersAre)
{
    BytesFolder folder;
    makeSong (folder, "caf\xe9.wav", 440.0);
    const auto input = folder / "caf\xe9.wav", output = folder / "caf\xe9.tamberlo.wav";
    std::ofstream (output) << "keep";
    ASSERT_EQ (::link (input.c_str(), (folder / "h\xe4rd.wav").c_str()), 0);
    const auto original = bytesOf (input);
    const std::string shownFolder = folder.root + "/";

    const struct
    {
        const char* label;
        std::vector<std::string> args;
        std::string message;
        bool holdOutput = false;
    } cases[] = {
        { "an output that exists", { input }, "caf\\xe9.tamberlo.wav exists (use --force to replace it)" },
        { "-o the input itself", { input, "-o", input, "--force" }, "caf\\xe9.wav: the output would replace the input" },
        { "-o a hard link to the input", { input, "-o", folder / "h\xe4rd.wav", "--force" }, "the output would replace the input" },
        { "an input that is not there", { folder / "g\xf6ne.wav" }, shownFolder + "g\\xf6ne.wav: cannot read: the file does not exist" },
        { "an output another render holds", { input, "--force" }, "another tamberlo-render is writing it", true },
        { "an output folder that is not there", { input, "--out-dir", folder / "n\xf6" }, "the output folder " + shownFolder + "n\\xf6 cannot be opened" },
    };
    const auto before = folder.names();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::unique_ptr<OutputReservation> other;
        if (c.holdOutput)
        {
            other = std::make_unique<OutputReservation> (folder.temp.file ("any"), "caf\xe9.tamberlo.wav");
            ASSERT_TRUE (other->isHeld());
        }
        const auto run = render (c.args);
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find (c.message), std::string::npos) << run.err;
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE (isText (run.err));
        EXPECT_TRUE (bytesOf (input) == original);
        EXPECT_EQ (bytesOf (output), "keep");
        other.reset();
        EXPECT_EQ (folder.names(), before);
    }

    // --force replaces the output, as it does one named by text.
    const auto run = render ({ input, "--force", "--quiet" });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (bytesOf (output).substr (0, 4), "RIFF");
    EXPECT_EQ (folder.names(), before);
}
