#pragma once

#include "cli/StreamingRender.h"

#include <functional>
#include <string>
#include <vector>

// The masters of a set of files made as one album: one level decision for the whole set. The
// normalisation takes the loudest track's level (no track is clipped by it more than alone); the
// drive and the final gain come from the album as a whole: its loudest detected peak goes on the
// ceiling and, for a loudness target, its gated loudness (every track's gating blocks pooled, as
// if the tracks were one programme) is searched for. Every track goes through the same chain at
// the same drive; since the chain's dynamics take more off a loud track than a quiet one, each
// track gets a trim (at most 0 dB) that puts it back at its source's step from the others. So the
// tracks keep their loudness relative to each other and all stay on or under the ceiling. Each
// track is streamed as a single file is (an MP3 is held in memory while it is written, one track
// at a time, so that its decoded peak can send it back to the encoder); only their float files
// exist together.
class AlbumRender
{
public:
    struct Track
    {
        StreamingRender* source = nullptr;
        juce::File output;
        StreamingRender::Request request; // the mastering settings of the first track are the album's
    };

    struct Result
    {
        juce::String error; // empty when every track was written
        int failedTrack = -1;
        std::vector<StreamingRender::Result> tracks; // those written, in order
        std::vector<ExportResult> exports;           // of those written: a lossy file's decoded peak
        float finalGainDb = 0.0f;
        std::vector<float> trimsDb; // each written track's own gain beside the album's
        float codecGainDb = 0.0f;   // under 0: a lossy track's decoded peak took the album down
        float driveDb = 0.0f;
        int renders = 0;
        float masterLufs = -300.0f; // the album's integrated loudness, before dither
        bool reached = false;       // with a target: masterLufs lands on it
    };

    // progress: the stage and the fraction of the whole album done.
    static Result render (std::vector<Track>& tracks, const std::function<void (const std::string&, float)>& progress);
};
