#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "CorpusSupport.h"

// giflib is the independent reader: every file that its DGifSlurp reads to
// the end we must read to the same frames, bounds, colours and pixels.

namespace {

using corpus::Bytes;

// The first way in which our frames differ from giflib's, or "".
std::string CompareWithGiflib(const corpus::TLoadResult& Ours, const corpus::TGiflibDocument& Giflib) {
    if (Ours.Outcome != corpus::TOutcome::Loaded)
        return "we fail with " + Ours.ErrorClass + " \"" + Ours.Error + "\"";
    const std::vector<gif::TGIFSubImage*> frames = corpus::ImageFrames(*Ours.Document);
    if (frames.size() != Giflib.Frames.size())
        return "we read " + std::to_string(frames.size()) + " images, giflib " + std::to_string(Giflib.Frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const gif::TGIFSubImage& ours = *frames[i];
        const corpus::TGiflibFrame& theirs = Giflib.Frames[i];
        const std::string where = "image " + std::to_string(i) + ": ";
        if (ours.ImageLeft() != theirs.Left || ours.ImageTop() != theirs.Top || ours.ImageWidth() != theirs.Width ||
            ours.ImageHeight() != theirs.Height || ours.IsInterlaced() != theirs.Interlaced)
            return where + "image descriptor";
        if (corpus::ColorsOf(ours.EffectiveColorTable()) != theirs.Colors)
            return where + "colour table";
        const std::string byte =
            corpus::FirstDifferentByte(ours.PixelData(), theirs.Pixels.data(), theirs.Pixels.size());
        if (!byte.empty())
            return where + "pixel " + byte;
    }
    return {};
}

// Where our reader's documented policy parts from giflib's on a file giflib
// reads; an entry that no longer differs fails, so that the table stays true.
const std::map<std::string, std::string> kKnownDifferences = {};

TEST(GiflibAgreement, EveryFileGiflibReadsWeReadToTheSameFrames) {
    CORPUS_REQUIRE_DATA();
    // giflib 5.2's DGifSlurp puts interlaced rows in place itself; the two
    // encodings of one picture show it before the comparison relies on it.
    const corpus::TGiflibDocument plain = corpus::GiflibRead(corpus::ReadCorpusFile("giflib/treescap.gif"));
    const corpus::TGiflibDocument interlaced =
        corpus::GiflibRead(corpus::ReadCorpusFile("giflib/treescap-interlaced.gif"));
    ASSERT_TRUE(plain.Ok && interlaced.Ok && interlaced.Frames.at(0).Interlaced);
    ASSERT_EQ(plain.Frames.at(0).Pixels, interlaced.Frames.at(0).Pixels);
    int compared = 0, equal = 0, known = 0;
    for (const std::string& name : corpus::CorpusFiles()) {
        SCOPED_TRACE(name);
        const Bytes data = corpus::ReadCorpusFile(name);
        const corpus::TGiflibDocument giflib = corpus::GiflibRead(data);
        if (!giflib.Ok)
            continue;
        ++compared;
        const std::string difference = CompareWithGiflib(corpus::LoadDocument(data), giflib);
        const auto reason = kKnownDifferences.find(name);
        if (reason != kKnownDifferences.end()) {
            EXPECT_NE(difference, "") << "no longer differs: " << reason->second;
            ++known;
        } else if (difference.empty()) {
            ++equal;
        } else {
            ADD_FAILURE() << difference;
        }
    }
    EXPECT_GT(compared, 100);
    std::cout << "[ giflib   ] " << compared << " files read by giflib: " << equal << " equal, " << known
              << " known differences\n";
}

}  // namespace
