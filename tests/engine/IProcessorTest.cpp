#include "engine/IProcessor.h"

#include <gtest/gtest.h>

TEST (IProcessorNames, SplitsAtThePlatformSeparator)
{
    const auto f = IProcessor::splitPath ("/music/song.final.wav");
    EXPECT_EQ (f.fileName, "song.final.wav");
    EXPECT_EQ (f.folderPath, "/music/");
    EXPECT_EQ (f.fileExtension, ".wav");
    EXPECT_EQ (f.baseName, "song.final");
}
