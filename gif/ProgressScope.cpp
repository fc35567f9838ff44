/*
 * Sends a document's progress reports: TProgressScope sends the start from its constructor and the
 * end from its destructor, with Running or Row between them. Without a document nothing is sent.
 */
#include "gifkit/gif/ProgressScope.h"

#include <algorithm>
#include <exception>

namespace gif {

namespace {

const TRect kNoRect{};
constexpr std::int32_t kRowsPerReport = 32;

}  // namespace

void ReportRowProgress(TGraphic* Document, TObject* Sender, const char* Message, std::int32_t Y, std::int32_t Height) {
    if (Document && Y % kRowsPerReport == 0)
        Document->Progress(Sender, psRunning, static_cast<std::uint8_t>(MulDiv(Y, 100, Height)), false, kNoRect,
                           Message);
}

std::uint8_t Percent(std::int64_t Done, std::int64_t Total) {
    if (Total <= 0)
        return 0;
    // MulDiv works in 32 bits; scale huge streams down first.
    while (Total > 0x7FFFFFFF) {
        // Halving both keeps their ratio: 2^31 of 2^32 becomes 2^29 of 2^30, still 50 percent.
        Total >>= 1;
        Done >>= 1;
    }
    return static_cast<std::uint8_t>(
        std::clamp(MulDiv(static_cast<std::int32_t>(Done), 100, static_cast<std::int32_t>(Total)), 0, 100));
}

TProgressScope::TProgressScope(TGraphic* Document, TObject* Sender, const char* Message, TEndRedraw EndRedraw)
    : FDocument(Document),
      FSender(Sender),
      FMessage(Message),
      FEndRedraw(EndRedraw),
      FExceptions(std::uncaught_exceptions()) {
    if (FDocument)
        FDocument->Progress(FSender, psStarting, 0, false, kNoRect, FMessage);
}

TProgressScope::~TProgressScope() noexcept(false) {
    if (!FDocument)
        return;
    // Compared with the count taken at opening, so a scope opened while another exception is
    // already unwinding can still end as a success.
    const bool failed = std::uncaught_exceptions() > FExceptions;
    // The palette flag is read at closing, so changes made during the operation count.
    const bool redraw = FEndRedraw == TEndRedraw::Yes ||
                        (FEndRedraw == TEndRedraw::WhenPaletteModified && FDocument->PaletteModified());
    try {
        FDocument->Progress(FSender, psEnding, failed ? 0 : 100, redraw, kNoRect, FMessage);
    } catch (...) {
        // A handler that fails while another error passes must not end the program.
        if (!failed)
            throw;
    }
}

void TProgressScope::Running(std::uint8_t PercentDone, bool RedrawNow) {
    if (FDocument)
        FDocument->Progress(FSender, psRunning, PercentDone, RedrawNow, kNoRect, FMessage);
}

}  // namespace gif
